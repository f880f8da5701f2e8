#pragma once
// The bank's SQLite database file, opened for the life of the object. Its
// statements are prepared once for each SQL text and kept for the next use:
// preparing costs more than running most of them.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "bank/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qomet::bank {

class Database {
public:
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Execute(const std::string& sql);
  Statement Prepare(const std::string& sql);
  std::int64_t LastInsertId() const;
  int Changes() const;

private:
  friend class Statement;

  sqlite3* db_ = nullptr;
  std::mutex idleMutex_;
  // Prepared statements not in use, by their SQL.
  std::multimap<std::string, sqlite3_stmt*> idle_;

  // Resets the statement and keeps it for the next Prepare of its SQL.
  void GiveBack(sqlite3_stmt* statement);
};

}  // namespace qomet::bank
