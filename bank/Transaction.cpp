#include "bank/Transaction.h"

namespace qomet::bank {

Transaction::Transaction(Database& db) : db_(db) { db_.Prepare("BEGIN IMMEDIATE").Run(); }

Transaction::~Transaction()
{
  if (done_)
    return;
  try {
    db_.Prepare("ROLLBACK").Run();
  } catch (...) {
    // The connection rolls back by itself when the statement that failed ended it.
  }
}

void Transaction::Commit()
{
  db_.Prepare("COMMIT").Run();
  done_ = true;
}

}  // namespace qomet::bank
