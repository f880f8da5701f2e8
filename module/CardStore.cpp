#include "module/CardStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qmodule {
namespace {

constexpr const char* kRecordSuffix = ".card";
constexpr const char* kKeySuffix = ".attest";

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Format(const CardRecord& r) {
  std::ostringstream out;
  out << "reader=" << r.reader << "\n"
      << "inserted=" << (r.inserted ? 1 : 0) << "\n"
      << "insertions=" << r.insertions << "\n"
      << "user_failures=" << r.userFailures << "\n"
      << "so_failures=" << r.soFailures << "\n";
  return out.str();
}

unsigned long Number(const std::string& text) {
  return std::strtoul(text.c_str(), nullptr, 10);
}

CardRecord Parse(const std::string& id, const std::string& text) {
  CardRecord r;
  r.id = id;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "reader") r.reader = Number(value);
    else if (key == "inserted") r.inserted = Number(value) != 0;
    else if (key == "insertions") r.insertions = Number(value);
    else if (key == "user_failures") r.userFailures = static_cast<int>(Number(value));
    else if (key == "so_failures") r.soFailures = static_cast<int>(Number(value));
  }
  return r;
}

}  // namespace

CardStore::Lock::Lock(const std::string& folder) {
  fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

CardStore::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

CardStore::CardStore(std::string folder) : folder_(std::move(folder)) {}

bool CardStore::ValidId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

bool CardStore::MakeFolder() const {
  if (::mkdir(folder_.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CardStore::RecordPath(const std::string& id) const { return folder_ + "/" + id + kRecordSuffix; }
std::string CardStore::KeyPath(const std::string& id) const { return folder_ + "/" + id + kKeySuffix; }

bool CardStore::WriteAtomically(const std::string& path, const std::string& content) const {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600, O_EXCL
  if (fd < 0) return false;
  const char* p = content.data();
  size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is durable once the folder is synced.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<CardRecord> CardStore::Load(const std::string& id) const {
  if (!ValidId(id)) return std::nullopt;
  auto text = ReadFile(RecordPath(id));
  if (!text) return std::nullopt;
  return Parse(id, *text);
}

std::vector<CardRecord> CardStore::LoadAll() const {
  std::vector<CardRecord> records;
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return records;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!EndsWith(name, kRecordSuffix)) continue;
    const std::string id = name.substr(0, name.size() - std::char_traits<char>::length(kRecordSuffix));
    if (auto r = Load(id)) records.push_back(*r);
  }
  ::closedir(dir);
  return records;
}

bool CardStore::Save(const CardRecord& record) const {
  return ValidId(record.id) && MakeFolder() && WriteAtomically(RecordPath(record.id), Format(record));
}

bool CardStore::Rename(const std::string& from, const std::string& to) const {
  if (!ValidId(from) || !ValidId(to)) return false;
  if (::access(KeyPath(from).c_str(), F_OK) == 0 && ::rename(KeyPath(from).c_str(), KeyPath(to).c_str()) != 0) {
    return false;
  }
  return ::rename(RecordPath(from).c_str(), RecordPath(to).c_str()) == 0;
}

unsigned long CardStore::NextReader() const {
  unsigned long next = 1;
  for (const auto& r : LoadAll()) {
    if (r.reader >= next) next = r.reader + 1;
  }
  return next;
}

std::optional<std::string> CardStore::LoadAttestationKey(const std::string& id) const {
  if (!ValidId(id)) return std::nullopt;
  return ReadFile(KeyPath(id));
}

bool CardStore::SaveAttestationKey(const std::string& id, const std::string& pem) const {
  return ValidId(id) && MakeFolder() && WriteAtomically(KeyPath(id), pem);
}

}  // namespace qmodule
