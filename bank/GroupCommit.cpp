/*
 * Callers queue a pointer to a Pending and sleep until the writer thread marks it done. The writer
 * swaps out the whole queue and runs it with mutex_ released, so further writes can gather
 * meanwhile. Then it wakes the callers, and each rethrows its own error if it has one.
 */
#include "bank/GroupCommit.h"

#include <exception>

#include "bank/Transaction.h"

namespace qomet::bank {

// Lives on the stack of Write, which may not return before `done` is set, as the writer uses it
// until then.
struct GroupCommit::Pending {
  const std::function<void()>& write;
  std::exception_ptr error;
  bool done = false;
};

// The thread starts during construction; writer_ is declared last so that the members Serve uses
// exist by then.
GroupCommit::GroupCommit(Database& db, std::mutex& store) : db_(db), store_(store), writer_([this] { Serve(); })
{
}

GroupCommit::~GroupCommit()
{
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  waiting_.notify_one();
  writer_.join();
}

void GroupCommit::Write(const std::function<void()>& write)
{
  Pending mine{write, nullptr};
  {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&mine);
    waiting_.notify_one();
    ended_.wait(lock, [&] { return mine.done; });
  }
  if (mine.error)
    std::rethrow_exception(mine.error);
}

size_t GroupCommit::Waiting()
{
  const std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void GroupCommit::Serve()
{
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    waiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // An empty queue here means stopping_ is set; writes still queued are run before the thread
    // ends.
    if (queue_.empty())
      return;
    std::vector<Pending*> group;
    group.swap(queue_);
    lock.unlock();
    Run(group);
    lock.lock();
    for (Pending* pending : group)
      pending->done = true;
    ended_.notify_all();
  }
}

void GroupCommit::Run(const std::vector<Pending*>& group)
{
  const std::lock_guard<std::mutex> store(store_);
  try {
    Transaction transaction(db_);
    for (Pending* pending : group) {
      db_.Prepare("SAVEPOINT write").Run();
      try {
        pending->write();
      } catch (...) {
        pending->error = std::current_exception();
        // Should the transaction itself be gone, this throws: the group fails.
        db_.Prepare("ROLLBACK TO write").Run();
      }
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is released after a
      // failed write too.
      db_.Prepare("RELEASE write").Run();
    }
    transaction.Commit();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    for (Pending* pending : group) {
      if (!pending->error)
        pending->error = failure;
    }
  }
}

}  // namespace qomet::bank
