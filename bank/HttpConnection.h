#pragma once
// One client connection of the bank, as the HTTP library reads and writes it.
// A request must come whole before its deadline and its head within a byte
// budget, however slowly the client trickles it; every read and write waits
// at most the I/O timeout. The connection is listed in the registry, which
// may shut it down while it is not being worked on.
#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

#include "bank/ConnectionRegistry.h"

namespace qomet::bank {

class HttpConnection : public httplib::Stream {
public:
  struct Limits {
    std::chrono::milliseconds request;  // from a request's first byte to its last
    std::chrono::milliseconds idle;     // waiting for the next request
    std::chrono::milliseconds io;       // one read or write
    std::size_t headBytes;              // request line and headers
  };

  HttpConnection(int socket, ConnectionRegistry& registry, const Limits& limits);
  // Closes the socket; after CloseAfterAnswer(), or with input the client
  // sent still unread, it first ends its own side and reads (and drops)
  // what the client still sends for a while, so that the client can send
  // it and read the answer before the connection is reset.
  ~HttpConnection() override;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends what the answer has written so far; false when the client does
  // not take it in time. An answer goes out in one send where it fits the
  // buffer, so that head and body do not travel (and wait) apart.
  bool Flush();

  // Waits for the next request to begin; false when none comes in time or
  // the client has gone. Starts the request's deadline and head budget.
  bool AwaitRequest();
  // The request's head is read: its bytes no longer count against the budget.
  void HeadRead() { headRead_ = true; }
  // A request's body is left unread: the connection ends after its answer.
  void CloseAfterAnswer() { closing_ = true; }
  bool Closing() const { return closing_; }

  // The connection of the calling thread's request; null outside one.
  static HttpConnection* Current();

  // While one lives, the current request is being worked on: the registry
  // does not take the connection.
  class Working {
  public:
    Working();
    ~Working();
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

  private:
    HttpConnection* connection_;
  };

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

private:
  using Clock = std::chrono::steady_clock;

  int socket_;
  ConnectionRegistry& registry_;
  ConnectionRegistry::Id id_;
  Limits limits_;
  Clock::time_point deadline_;
  std::size_t headConsumed_ = 0;
  bool headRead_ = false;
  bool closing_ = false;
  std::array<char, 16384> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
  std::string out_;
  HttpConnection* outer_;

  // Waits until the socket is ready for `events` (one I/O timeout, no
  // later than the request's deadline when `bounded`).
  bool Wait(short events, bool bounded) const;
  // Whether the client has sent more than was taken (or ended its side).
  bool InputPending() const;
  void Linger();
};

}  // namespace qomet::bank
