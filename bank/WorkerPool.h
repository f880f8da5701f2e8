#pragma once
// The threads that serve the bank's connections, one connection each. When a
// connection comes and no thread is free, the registry makes room by
// shutting down the connection that has waited longest without being worked
// on, so that a few slow clients cannot keep everyone else queued.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bank/ConnectionRegistry.h"

namespace qomet::bank {

class WorkerPool : public httplib::TaskQueue {
public:
  WorkerPool(std::size_t threads, ConnectionRegistry& registry);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Ends every connection and joins the threads.
  void shutdown() override;

private:
  ConnectionRegistry& registry_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  // Threads free for a job are all those not running one, those still
  // starting included: counted by the threads already waiting, a burst of
  // connections at the bank's start made room for nothing.
  const std::size_t threadCount_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;

  void Serve();
};

}  // namespace qomet::bank
