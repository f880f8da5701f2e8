/*
 * Keeps a one-digit count in a small file. Content that cannot be understood reads as the maximum,
 * and a save replaces the file as a whole.
 */
#include "pcsc/PinCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qpcsc {

int PinCounter::Failures() const {
  if (::access(file_.c_str(), F_OK) != 0 && errno == ENOENT) return 0;
  std::ifstream in(file_);
  if (!in) return kMaxTries;
  std::string line;
  // The digits 0 to 3 pass; an empty line, 4 or 12 gives 3, a locked card.
  if (!std::getline(in, line) || line.size() != 1 || line[0] < '0' || line[0] > '0' + kMaxTries) return kMaxTries;
  return line[0] - '0';
}

bool PinCounter::Save(int failures) const {
  const std::string temporary = file_ + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = std::to_string(failures) + "\n";
  // The text is synced before the rename, so the final name is not given to data still unwritten.
  // Until the rename succeeds, the old count stays in place.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), file_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace qpcsc
