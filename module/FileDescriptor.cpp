/*
 * Holds at most one descriptor per object: opening wraps what open(2) returns, a move leaves -1 in
 * the source, and destruction closes only values from 0 up.
 */
#include "module/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace qmodule {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // A self-move would otherwise close the descriptor and keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor FileDescriptor::Open(const std::string& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_NOATIME, mode);
  // O_NOATIME is refused on another user's file.
  if (fd < 0 && errno == EPERM) return FileDescriptor(::open(path.c_str(), flags, mode));
  // Any other failure comes back as an object holding -1, with errno still set.
  return FileDescriptor(fd);
}

FileDescriptor FileDescriptor::OpenToRead(const std::string& path) {
  return Open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qmodule
