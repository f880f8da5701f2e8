#pragma once
// Writes to the bank's database that come together share one transaction, and
// so one sync of the disk. A writer thread of its own takes every write
// waiting, runs each in a savepoint of its own and commits them together;
// the writes that come meanwhile wait for the next group, which it begins as
// soon as one ends. A caller returns only once the commit holding its write
// has ended, so nothing is answered before it is on disk.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bank/Database.h"

namespace qomet::bank {

class GroupCommit {
public:
  // `store` guards the database: a group holds it from its BEGIN to the end
  // of its COMMIT, so no one reads what is not committed yet.
  GroupCommit(Database& db, std::mutex& store);
  // Ends the writer once the writes waiting are done.
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `write` on the writer thread under the store's lock, in the
  // transaction of its group (it sees the group's earlier writes), and
  // returns once that transaction is committed. Throws what `write` threw,
  // its own changes undone (and the group's kept); or the commit's failure,
  // when nothing of the group was kept. Never call this while holding the
  // store's lock.
  void Write(const std::function<void()>& write);
  // How many writes wait for the next group.
  size_t Waiting();

private:
  struct Pending;

  Database& db_;
  std::mutex& store_;
  std::mutex mutex_;
  std::condition_variable waiting_, ended_;
  std::vector<Pending*> queue_;
  bool stopping_ = false;
  std::thread writer_;

  void Serve();
  void Run(const std::vector<Pending*>& group);
};

}  // namespace qomet::bank
