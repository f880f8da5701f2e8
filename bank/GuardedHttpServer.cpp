/*
 * Serves each accepted socket through an HttpConnection, one request after another, on threads of
 * a WorkerPool that shares the registry with those connections.
 */
#include "bank/GuardedHttpServer.h"

#include <sys/socket.h>

#include "bank/WorkerPool.h"

namespace qomet::bank {

GuardedHttpServer::GuardedHttpServer(std::size_t workers, const HttpConnection::Limits& limits) : limits_(limits)
{
  // The library calls this when it starts listening and owns the pool returned.
  new_task_queue = [this, workers] { return new WorkerPool(workers, registry_); };
}

bool GuardedHttpServer::WidenBacklog(int connections) { return ::listen(svr_sock_, connections) == 0; }

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
  // Its destructor closes the socket on each way out of this function.
  HttpConnection connection(sock, registry_, limits_);
  for (size_t served = 0; served < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++served) {
    if (!connection.AwaitRequest())
      break;
    bool closed = false;
    // With a maximum of 5, the request at served == 4 is answered as the last.
    const bool last = served + 1 == keep_alive_max_count_;
    const bool answered = process_request(connection, last, closed,
                                          [&connection](httplib::Request&) { connection.HeadRead(); });
    if (!connection.Flush() || !answered || closed || connection.Closing())
      break;
  }
  return true;
}

}  // namespace qomet::bank
