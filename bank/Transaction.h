#pragma once
// All changes of one API call land together or not at all: rolled back unless
// Commit() was reached.
#include "bank/Database.h"

namespace qomet::bank {

class Transaction {
public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();

private:
  Database& db_;
  bool done_ = false;
};

}  // namespace qomet::bank
