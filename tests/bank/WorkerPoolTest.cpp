// The bank's worker threads make room by shutting a waiting connection down
// only when every thread is taken, not while some are still starting.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "bank/ConnectionRegistry.h"
#include "bank/WorkerPool.h"

namespace qomet::bank::test {
namespace {

// Jobs that hold their thread until released.
class Gate {
public:
  void Pass()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void AwaitWaiting(int count)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  void Open()
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// A connection that waits between requests, which a full pool may take.
class IdleConnection {
public:
  explicit IdleConnection(ConnectionRegistry& registry) : registry_(registry)
  {
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_));
    id_ = registry_.Add(sockets_[0]);
  }
  ~IdleConnection()
  {
    registry_.Remove(id_);
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }
  bool Evicted() { return registry_.Evicted(id_); }

private:
  ConnectionRegistry& registry_;
  int sockets_[2] = {-1, -1};
  ConnectionRegistry::Id id_ = 0;
};

TEST(WorkerPool, AsManyJobsAsThreadsRightAtTheStartTakeNoOnesPlace)
{
  constexpr int kThreads = 8;
  ConnectionRegistry registry;
  IdleConnection idle(registry);
  Gate gate;
  {
    WorkerPool pool(kThreads, registry);
    for (int n = 0; n < kThreads; ++n)
      pool.enqueue([&] { gate.Pass(); });
    gate.AwaitWaiting(kThreads);
    EXPECT_FALSE(idle.Evicted());
    // One more than there are threads: now room is made.
    pool.enqueue([] {});
    EXPECT_TRUE(idle.Evicted());
    gate.Open();
  }
}

}  // namespace
}  // namespace qomet::bank::test
