/*
 * Opens one SQLite connection and lends out prepared statements from a cache keyed by SQL text.
 * Prepare takes an idle statement out of the cache or compiles a new one, and the Statement it
 * returns hands it back through GiveBack. Every Statement must therefore be gone before its
 * Database is destroyed.
 */
#include "bank/Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace qomet::bank {

Database::Database(const std::string& path)
{
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite can supply a handle even when opening fails, so it is closed here, after the message
    // it holds was copied.
    sqlite3_close(db_);
    throw std::runtime_error("database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database()
{
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  for (const auto& [sql, statement] : idle_)
    sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void Database::Execute(const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("database: " + message);
  }
}

Statement Database::Prepare(const std::string& sql)
{
  {
    const std::lock_guard<std::mutex> lock(idleMutex_);
    const auto idle = idle_.find(sql);
    if (idle != idle_.end()) {
      sqlite3_stmt* statement = idle->second;
      // Taken out under the lock, a statement has one user; a second Prepare of the same SQL
      // meanwhile compiles another, hence the multimap.
      idle_.erase(idle);
      return Statement(*this, db_, statement);
    }
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
  }
  return Statement(*this, db_, statement);
}

void Database::GiveBack(sqlite3_stmt* statement)
{
  // A statement stopped early keeps its read open until reset.
  sqlite3_reset(statement);
  // Bindings survive a reset, so old values would otherwise reach the next user.
  sqlite3_clear_bindings(statement);
  const std::lock_guard<std::mutex> lock(idleMutex_);
  idle_.emplace(sqlite3_sql(statement), statement);
}

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

}  // namespace qomet::bank
