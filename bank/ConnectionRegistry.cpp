/*
 * Keeps a mutex-guarded table of open sockets with the time each last changed state, and shuts
 * sockets down without closing them. All methods take the same lock, so an entry cannot be removed
 * between being picked for eviction and being shut down. An evicted entry stays listed, marked,
 * until its owner calls Remove.
 */
#include "bank/ConnectionRegistry.h"

#include <sys/socket.h>

namespace qomet::bank {

ConnectionRegistry::Id ConnectionRegistry::Add(int socket)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  // After EvictAll a new connection is shut down at once but still listed, so its owner gets an id
  // to Remove as usual.
  if (closed_)
    ::shutdown(socket, SHUT_RDWR);
  const Id id = next_++;
  entries_[id] = {socket, false, false, std::chrono::steady_clock::now()};
  return id;
}

void ConnectionRegistry::Remove(Id id)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(id);
}

void ConnectionRegistry::SetWorking(Id id, bool working)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end())
    return;
  found->second.working = working;
  found->second.since = std::chrono::steady_clock::now();
}

bool ConnectionRegistry::EvictLongestWaiting()
{
  const std::lock_guard<std::mutex> lock(mutex_);
  auto longest = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    // Skipping evicted entries makes a second call pick another connection while the first victim
    // is still listed.
    if (!entry->second.working && !entry->second.evicted && (longest == entries_.end() || entry->second.since < longest->second.since))
      longest = entry;
  }
  if (longest == entries_.end())
    return false;
  // The socket stays open (its owner removes it before closing it), so this
  // cannot reach another connection's socket of the same number.
  ::shutdown(longest->second.socket, SHUT_RDWR);
  longest->second.evicted = true;
  return true;
}

void ConnectionRegistry::EvictAll()
{
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (auto& [id, entry] : entries_) {
    ::shutdown(entry.socket, SHUT_RDWR);
    entry.evicted = true;
  }
}

bool ConnectionRegistry::Evicted(Id id)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(id);
  // An id that is no longer listed counts as evicted.
  return closed_ || found == entries_.end() || found->second.evicted;
}

}  // namespace qomet::bank
