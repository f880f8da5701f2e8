#include "bank/Transaction.h"

namespace qomet::bank {

Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction()
{
  if (done_)
    return;
  try {
    db_.Execute("ROLLBACK");
  } catch (...) {
    // The connection rolls back by itself when the statement that failed ended it.
  }
}

void Transaction::Commit()
{
  db_.Execute("COMMIT");
  done_ = true;
}

}  // namespace qomet::bank
