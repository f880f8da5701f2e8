/*
 * Speaks HTTP by hand over one blocking TCP socket to the loopback address, so a test decides
 * which bytes go out and when. Requests are written as given, and answers are gathered in
 * `received_` until a head and its body are complete. What arrives beyond one answer stays there
 * for the next call. Closed reads from the same socket but throws the bytes away, so call it only
 * after the answers that matter have been taken.
 */
#include "tests/bank/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qomet::bank::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int Left(Clock::time_point until)
{
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

std::string Hex(size_t n)
{
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

RawClient::RawClient(int port)
{
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error(std::string("cannot connect to the bank: ") + std::strerror(errno));
}

RawClient::~RawClient() { ::close(fd_); }

bool RawClient::Send(const std::string& bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end the
    // test program. A send may also take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Reply RawClient::SendChunked(const std::string& head, size_t chunk, size_t total, char fill, size_t* sent)
{
  *sent = 0;
  if (!Send(head))
    return {-1, nullptr};
  // A chunk is its size in hex, the data and a line end: 65536 bytes go out under "10000".
  const std::string piece = Hex(chunk) + "\r\n" + std::string(chunk, fill) + "\r\n";
  while (*sent < total) {
    pollfd ready = {fd_, POLLIN | POLLOUT, 0};
    // Readable means that the bank has answered or closed, so the rest of the body is not sent.
    if (::poll(&ready, 1, 5000) <= 0 || (ready.revents & POLLIN))
      break;
    if (!Send(piece))
      break;
    *sent += chunk;
  }
  // The empty chunk ends the body, and is sent only when the whole body went out.
  if (*sent >= total)
    Send("0\r\n\r\n");
  return Answer();
}

Reply RawClient::Answer(int milliseconds)
{
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  size_t headEnd = std::string::npos;
  size_t length = 0;
  for (;;) {
    if (headEnd == std::string::npos && (headEnd = received_.find("\r\n\r\n")) != std::string::npos) {
      // Without the header `at` is npos, which is not below headEnd, and the body counts as empty.
      const auto at = received_.find("Content-Length: ");
      length = at < headEnd ? std::strtoul(received_.c_str() + at + 16, nullptr, 10) : 0;
    }
    if (headEnd != std::string::npos && received_.size() >= headEnd + 4 + length)
      break;
    pollfd ready = {fd_, POLLIN, 0};
    char buffer[65536];
    ssize_t n = 0;
    if (::poll(&ready, 1, Left(until)) <= 0 || (n = ::recv(fd_, buffer, sizeof buffer, 0)) <= 0)
      return {-1, nullptr};
    received_.append(buffer, static_cast<size_t>(n));
  }
  Reply reply;
  reply.status = received_.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(received_.c_str() + 9) : -1;
  reply.body = TestJson::Parse(received_.substr(headEnd + 4, length));
  received_.erase(0, headEnd + 4 + length);
  return reply;
}

bool RawClient::Closed(int milliseconds)
{
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd ready = {fd_, POLLIN, 0};
    char buffer[65536];
    if (::poll(&ready, 1, Left(until)) <= 0)
      return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
      return true;
  }
}

void RawClient::EndSending() { ::shutdown(fd_, SHUT_WR); }

}  // namespace qomet::bank::test
