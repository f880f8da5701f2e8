#pragma once
// One prepared SQLite statement: bind by position (from 1), step, read columns
// (from 0). Failures throw std::runtime_error with SQLite's message. Made by
// Database::Prepare, and given back to it at its end, reset, for the next use
// of the same SQL.
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qomet::bank {

class Database;

class Statement {
public:
  Statement(Database& home, sqlite3* db, sqlite3_stmt* statement);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::int64_t number);
  Statement& BindNull(int index);

  // True while a row is there to read; false when the statement is done.
  bool Step();
  // Runs the statement to its end (INSERT, UPDATE).
  void Run();

  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  std::int64_t Number(int column) const;

private:
  Database& home_;
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  void Check(int rc) const;
};

}  // namespace qomet::bank
