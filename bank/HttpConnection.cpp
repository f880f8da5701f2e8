#include "bank/HttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qomet::bank {
namespace {

thread_local HttpConnection* current = nullptr;

// How long a closing connection reads what its client still sends.
constexpr std::chrono::milliseconds kLinger{1000};

// An answer larger than this is sent in pieces as it is written.
constexpr std::size_t kOutBytes = 65536;

void Address(const sockaddr_storage& address, std::string& ip, int& port)
{
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

int Milliseconds(std::chrono::steady_clock::duration duration)
{
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

}  // namespace

HttpConnection::HttpConnection(int socket, ConnectionRegistry& registry, const Limits& limits)
    : socket_(socket), registry_(registry), id_(registry.Add(socket)), limits_(limits), outer_(current)
{
  current = this;
  // Answers are written whole (Flush), so nothing is left to coalesce.
  const int on = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

HttpConnection::~HttpConnection()
{
  current = outer_;
  Flush();
  // A socket closed with input unread answers it with a reset, after which
  // the client's writes fail and some clients drop the answer unread.
  if (closing_ || InputPending())
    Linger();
  registry_.Remove(id_);
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
}

// A client still sending is read for a while, but not once the registry
// took the connection to make room: a worker that lingers serves no one.
void HttpConnection::Linger()
{
  ::shutdown(socket_, SHUT_WR);
  const auto until = Clock::now() + kLinger;
  while (!registry_.Evicted(id_)) {
    pollfd ready = {socket_, POLLIN, 0};
    const int waited = ::poll(&ready, 1, Milliseconds(until - Clock::now()));
    if (waited < 0 && errno == EINTR)
      continue;
    if (waited <= 0 || ::recv(socket_, buffer_.data(), buffer_.size(), 0) <= 0)
      return;
  }
}

bool HttpConnection::InputPending() const
{
  // What is read but not taken means a client sending on (a next request).
  if (begin_ != end_)
    return true;
  pollfd ready = {socket_, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

HttpConnection* HttpConnection::Current() { return current; }

HttpConnection::Working::Working() : connection_(Current())
{
  if (connection_)
    connection_->registry_.SetWorking(connection_->id_, true);
}

HttpConnection::Working::~Working()
{
  if (connection_)
    connection_->registry_.SetWorking(connection_->id_, false);
}

bool HttpConnection::AwaitRequest()
{
  headConsumed_ = 0;
  headRead_ = false;
  if (begin_ == end_) {
    pollfd ready = {socket_, POLLIN, 0};
    int waited = 0;
    const auto until = Clock::now() + limits_.idle;
    while ((waited = ::poll(&ready, 1, Milliseconds(until - Clock::now()))) < 0 && errno == EINTR) {
    }
    if (waited <= 0)
      return false;
  }
  deadline_ = Clock::now() + limits_.request;
  return true;
}

bool HttpConnection::Wait(short events, bool bounded) const
{
  const auto until = bounded ? std::min(Clock::now() + limits_.io, deadline_) : Clock::now() + limits_.io;
  for (;;) {
    pollfd ready = {socket_, events, 0};
    const int waited = ::poll(&ready, 1, Milliseconds(until - Clock::now()));
    if (waited < 0 && errno == EINTR)
      continue;
    return waited > 0 && (ready.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool HttpConnection::is_readable() const { return begin_ != end_ || Wait(POLLIN, true); }

bool HttpConnection::is_writable() const { return Wait(POLLOUT, false); }

ssize_t HttpConnection::read(char* ptr, size_t size)
{
  // An interim answer ("100 Continue") goes out before its body is read.
  if (!out_.empty() && !Flush())
    return -1;
  if (!headRead_) {
    if (headConsumed_ >= limits_.headBytes)
      return -1;
    size = std::min(size, limits_.headBytes - headConsumed_);
  }
  if (begin_ == end_) {
    if (Clock::now() >= deadline_ || !Wait(POLLIN, true))
      return -1;
    ssize_t got = 0;
    while ((got = ::recv(socket_, buffer_.data(), buffer_.size(), 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0)
      return got;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  if (!headRead_)
    headConsumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t HttpConnection::write(const char* ptr, size_t size)
{
  out_.append(ptr, size);
  if (out_.size() >= kOutBytes && !Flush())
    return -1;
  return static_cast<ssize_t>(size);
}

bool HttpConnection::Flush()
{
  std::size_t done = 0;
  while (done < out_.size()) {
    if (!Wait(POLLOUT, false))
      break;
    const ssize_t sent = ::send(socket_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      break;
    done += static_cast<std::size_t>(sent);
  }
  const bool whole = done == out_.size();
  out_.clear();
  return whole;
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const
{
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const
{
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

}  // namespace qomet::bank
