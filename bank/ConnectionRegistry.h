#pragma once
// The bank's open client connections, so that a slow client cannot keep the
// others out: when every worker is taken, the connection that has gone
// longest without being worked on (a client trickling its request, or one
// idling between requests) is shut down to make room. A connection whose
// request is being answered is never taken.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace qomet::bank {

class ConnectionRegistry {
public:
  using Id = std::uint64_t;

  // A connection on `socket`; the socket stays open until Remove().
  Id Add(int socket);
  void Remove(Id id);
  // Whether the connection's request is being answered; either change
  // restarts its waiting time.
  void SetWorking(Id id, bool working);
  // Shuts down the socket of the connection that has waited longest and is
  // not being worked on; false when there is none.
  bool EvictLongestWaiting();
  // Shuts down every connection, now and from now on (the server stops).
  void EvictAll();
  // Whether the connection was shut down to make room (or the server stops).
  bool Evicted(Id id);

private:
  struct Entry {
    int socket;
    bool working;
    bool evicted;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex mutex_;
  std::map<Id, Entry> entries_;
  Id next_ = 1;
  bool closed_ = false;
};

}  // namespace qomet::bank
