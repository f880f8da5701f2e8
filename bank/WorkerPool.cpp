/*
 * Fixed threads take jobs from one queue. Both enqueue() and Serve() compare the queue with the
 * free threads under mutex_, but call the registry after releasing it. shutdown() evicts, wakes
 * and joins; a thread leaves only when the queue is empty, so jobs already queued still run.
 */
#include "bank/WorkerPool.h"

#include <utility>

namespace qomet::bank {

WorkerPool::WorkerPool(std::size_t threads, ConnectionRegistry& registry) : registry_(registry), threadCount_(threads)
{
  for (std::size_t n = 0; n < threads; ++n)
    threads_.emplace_back([this] { Serve(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> job)
{
  bool full = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // With 4 threads and 3 running, one queued job fits; a second gives 2 > 1 and asks for room.
    full = jobs_.size() > threadCount_ - running_;
  }
  wake_.notify_one();
  if (full)
    registry_.EvictLongestWaiting();
}

void WorkerPool::shutdown()
{
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The destructor calls this again after an explicit shutdown, and returns here.
    if (stopping_ && threads_.empty())
      return;
    stopping_ = true;
  }
  registry_.EvictAll();
  wake_.notify_all();
  for (auto& thread : threads_)
    thread.join();
  threads_.clear();
}

void WorkerPool::Serve()
{
  for (;;) {
    std::function<void()> job;
    bool full = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
      full = jobs_.size() > threadCount_ - running_;
    }
    // Room made at a connection's arrival may have gone to a connection
    // queued before it: while connections wait, each one taken makes room
    // for the next.
    if (full)
      registry_.EvictLongestWaiting();
    job();
    const std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
}

}  // namespace qomet::bank
