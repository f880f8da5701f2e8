/*
 * Binds values to a prepared SQLite statement, steps through its rows and reads their columns. A
 * failed bind or step throws with SQLite's message. The statement goes back to its Database on
 * destruction, so the Database must outlive this object. Columns may be read only after Step has
 * returned true.
 */
#include "bank/Statement.h"

#include <sqlite3.h>

#include <stdexcept>

#include "bank/Database.h"

namespace qomet::bank {

Statement::Statement(Database& home, sqlite3* db, sqlite3_stmt* statement)
    : home_(home), db_(db), statement_(statement)
{
}

Statement::~Statement() { home_.GiveBack(statement_); }

void Statement::Check(int rc) const
{
  if (rc != SQLITE_OK)
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
}

Statement& Statement::Bind(int index, const std::string& text)
{
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Step.
  // Indexes start at 1 here, but at 0 for columns.
  Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t number)
{
  Check(sqlite3_bind_int64(statement_, index, number));
  return *this;
}

Statement& Statement::BindNull(int index)
{
  Check(sqlite3_bind_null(statement_, index));
  return *this;
}

bool Statement::Step()
{
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
}

void Statement::Run()
{
  while (Step()) {
  }
}

// NULL and empty text look the same here; OptionalText tells them apart.
std::string Statement::Text(int column) const { return OptionalText(column).value_or(std::string()); }

std::optional<std::string> Statement::OptionalText(int column) const
{
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
    return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its size.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t Statement::Number(int column) const { return sqlite3_column_int64(statement_, column); }

}  // namespace qomet::bank
