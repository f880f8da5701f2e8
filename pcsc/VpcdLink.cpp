/*
 * Carries length-prefixed messages over one loopback TCP connection. Connect has to succeed before
 * the other calls, since it alone sets fd_, which Receive and Send use and the destructor closes.
 * Receive reads the two length bytes and then the body through ReadAll, while Send builds the
 * whole frame first and loops until the kernel has taken it.
 */
#include "pcsc/VpcdLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qpcsc {

VpcdLink::~VpcdLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool VpcdLink::Connect(uint16_t port, int waitMs) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      return true;
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Only a refused connection is tried again. The deadline is checked after an attempt, so even
    // a waitMs of 0 makes one.
    if (error != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) return false;
    // pcscd has not opened the reader's port yet: wait a little for it.
    ::poll(nullptr, 0, 50);
  }
}

bool VpcdLink::ReadAll(uint8_t* data, size_t size) {
  while (size > 0) {
    // vpcd writes a message's length and its bytes apart; a delayed
    // acknowledgement of the first would hold back the second each time.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    const ssize_t n = ::recv(fd_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::vector<uint8_t>> VpcdLink::Receive() {
  uint8_t length[2];
  if (!ReadAll(length, sizeof length)) return std::nullopt;
  // High byte first: 0x01 0x04 gives 1 * 256 + 4 = 260 bytes. A length of zero gives an empty
  // message, not nullopt.
  std::vector<uint8_t> message(static_cast<size_t>(length[0]) << 8 | length[1]);
  if (!ReadAll(message.data(), message.size())) return std::nullopt;
  return message;
}

bool VpcdLink::Send(const std::vector<uint8_t>& message) {
  // The length field has 16 bits, so 65535 bytes is the longest message it can announce.
  if (message.size() > 0xFFFF) return false;
  std::vector<uint8_t> frame{static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
  frame.insert(frame.end(), message.begin(), message.end());
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qpcsc
