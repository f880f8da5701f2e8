#pragma once
// The HTTP library's server with the bank's own connections: each request
// within its deadline and head budget (HttpConnection), a fixed set of
// worker threads, and room made for a new client by taking the connection
// that has waited longest (WorkerPool, ConnectionRegistry).
#include <cstddef>

#include <httplib.h>

#include "bank/ConnectionRegistry.h"
#include "bank/HttpConnection.h"

namespace qomet::bank {

class GuardedHttpServer : public httplib::Server {
public:
  GuardedHttpServer(std::size_t workers, const HttpConnection::Limits& limits);
  // After binding: the library listens with a queue of 5 connections, which
  // a burst of clients overflows (each one over waits a second to retry).
  bool WidenBacklog(int connections);

private:
  ConnectionRegistry registry_;
  HttpConnection::Limits limits_;

  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace qomet::bank
