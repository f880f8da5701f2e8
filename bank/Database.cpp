/*
 * Wraps one SQLite connection, opened in the constructor and closed in the destructor. Failures to
 * open it or to run SQL in Execute are thrown with SQLite's own message. LastInsertId and Changes
 * describe the latest work on this shared connection, so read them right after the statement they
 * are meant for.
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
    // A failed open usually still yields a handle that holds the message. It is closed here
    // because the destructor does not run when a constructor throws.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("database " + path + ": " + message);
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { sqlite3_close(db_); }

void Database::Execute(const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("database: " + message);
  }
}

Statement Database::Prepare(const std::string& sql) { return Statement(db_, sql); }

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

}  // namespace qomet::bank
