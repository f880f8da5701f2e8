#pragma once
#include <string>

namespace qmodule {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  // `path` opened with `flags` (and `mode` for a file made). Reading it
  // leaves its access time alone where the file is ours: on a file written
  // a moment ago, as the state files are on every PIN check, the kernel
  // would otherwise write the inode for every read.
  static FileDescriptor Open(const std::string& path, int flags, unsigned mode = 0);
  // Opened for reading so, no symbolic link followed.
  static FileDescriptor OpenToRead(const std::string& path);

  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace qmodule
