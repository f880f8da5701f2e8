// Writes grouped into shared transactions on a real SQLite file: a write
// returns only once its group is committed, the writes that come while a
// group is under way go together into the next one and see each other, a
// write that fails is undone alone, and a commit that fails fails every
// write of its group.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bank/Database.h"
#include "bank/GroupCommit.h"
#include "tests/bank/TempFolder.h"

namespace qomet::bank::test {
namespace {

class GroupCommits : public ::testing::Test {
protected:
  void SetUp() override
  {
    db_ = std::make_unique<Database>(folder_.Path() + "/test.sqlite");
    db_->Execute("PRAGMA journal_mode = WAL");
    db_->Execute("PRAGMA foreign_keys = ON");
    db_->Execute("CREATE TABLE rows (n INTEGER PRIMARY KEY);"
                 "CREATE TABLE parents (id INTEGER PRIMARY KEY);"
                 "CREATE TABLE children (id INTEGER PRIMARY KEY, parent INTEGER NOT NULL "
                 "REFERENCES parents (id) DEFERRABLE INITIALLY DEFERRED)");
    // Another connection sees only what is committed.
    reader_ = std::make_unique<Database>(folder_.Path() + "/test.sqlite");
    commits_ = std::make_unique<GroupCommit>(*db_, store_);
  }
  void TearDown() override
  {
    commits_.reset();
    reader_.reset();
    db_.reset();
  }

  static std::int64_t Count(Database& db, const char* table)
  {
    auto query = db.Prepare(std::string("SELECT count(*) FROM ") + table);
    query.Step();
    return query.Number(0);
  }
  void Insert(std::int64_t n) { db_->Prepare("INSERT INTO rows (n) VALUES (?1)").Bind(1, n).Run(); }
  bool Committed(std::int64_t n)
  {
    const std::lock_guard<std::mutex> lock(store_);
    auto query = reader_->Prepare("SELECT 1 FROM rows WHERE n = ?1");
    query.Bind(1, n);
    return query.Step();
  }

  // Writes 1..`writers` (from threads of their own) while write 0, alone in
  // its group, holds that group until all of them wait for the next one;
  // the result of each.
  struct Outcome {
    bool returned = false;
    std::int64_t unseen = 0;  // earlier writes of its group it saw uncommitted
  };
  std::vector<Outcome> Burst(int writers, const std::function<void(int)>& write)
  {
    std::vector<Outcome> outcomes(static_cast<size_t>(writers) + 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    auto one = [&](int n) {
      try {
        commits_->Write([&, n] {
          if (n == 0) {
            {
              const std::lock_guard<std::mutex> lock(mutex);
              holding = true;
            }
            changed.notify_all();
            AwaitWaiting(static_cast<size_t>(writers));
          }
          outcomes[static_cast<size_t>(n)].unseen = Count(*db_, "rows") - Count(*reader_, "rows");
          write(n);
        });
        outcomes[static_cast<size_t>(n)].returned = true;
      } catch (const std::exception&) {
      }
    };
    std::thread first(one, 0);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return holding; });
    }
    std::vector<std::thread> threads;
    for (int n = 1; n <= writers; ++n)
      threads.emplace_back(one, n);
    first.join();
    for (auto& thread : threads)
      thread.join();
    return outcomes;
  }

  // The queue tells no one when it grows: it is looked at every millisecond,
  // for at most ten seconds (the group counts then show what was missing).
  void AwaitWaiting(size_t writes)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (commits_->Waiting() < writes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  TempFolder folder_{"qomet-group-commit"};
  std::mutex store_;
  std::unique_ptr<Database> db_, reader_;
  std::unique_ptr<GroupCommit> commits_;
};

TEST_F(GroupCommits, WritesThatWaitMeanwhileAreCommittedTogether)
{
  constexpr int kWriters = 15;
  const auto outcomes = Burst(kWriters, [this](int n) { Insert(n); });
  int groups = 0;
  for (int n = 0; n <= kWriters; ++n) {
    EXPECT_TRUE(outcomes[n].returned) << n;
    EXPECT_TRUE(Committed(n)) << n;
    groups += outcomes[n].unseen == 0;
  }
  // Write 0 alone, then the others in one group, each seeing those before it.
  EXPECT_EQ(groups, 2);
}

TEST_F(GroupCommits, AWriteThatFailsIsUndoneAlone)
{
  constexpr int kWriters = 15, kFailing = 7;
  const auto outcomes = Burst(kWriters, [this](int n) {
    Insert(n);
    if (n == kFailing)
      throw std::runtime_error("refused");
  });
  for (int n = 0; n <= kWriters; ++n) {
    EXPECT_EQ(n != kFailing, outcomes[n].returned) << n;
    EXPECT_EQ(n != kFailing, Committed(n)) << n;
  }
}

// A deferred constraint is checked at the commit: the group's commit fails.
TEST_F(GroupCommits, ACommitThatFailsFailsEveryWriteOfItsGroup)
{
  constexpr int kWriters = 15, kOrphan = 7;
  const auto outcomes = Burst(kWriters, [this](int n) {
    Insert(n);
    if (n == kOrphan)
      db_->Prepare("INSERT INTO children (id, parent) VALUES (1, 999)").Run();
  });
  int failed = 0;
  for (int n = 0; n <= kWriters; ++n) {
    // Whoever is told the write is done finds it committed, and only they.
    EXPECT_EQ(outcomes[n].returned, Committed(n)) << n;
    failed += !outcomes[n].returned;
  }
  EXPECT_TRUE(outcomes[0].returned);
  EXPECT_FALSE(outcomes[kOrphan].returned);
  EXPECT_GT(failed, 1) << "the orphan's group failed with it";
  EXPECT_EQ(0, Count(*reader_, "children"));

  // The next group commits as before.
  commits_->Write([this] { Insert(100); });
  EXPECT_TRUE(Committed(100));
}

}  // namespace
}  // namespace qomet::bank::test
