#pragma once
// The bank's SQLite database file, opened for the life of the object.
#include <cstdint>
#include <string>

#include "bank/Statement.h"

struct sqlite3;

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
  sqlite3* db_ = nullptr;
};

}  // namespace qomet::bank
