#include "module/CardStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "module/TokenText.h"

namespace qmodule {
namespace {

constexpr const char* kRecordSuffix = ".card";
constexpr const char* kKeySuffix = ".attest";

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

constexpr unsigned long kMaxReader = 65535;
constexpr size_t kMaxRecordSize = 4096;

// A decimal number without sign, blanks or leading text, at most `max`.
std::optional<unsigned long> Number(std::string_view text, unsigned long max) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned long digit = static_cast<unsigned long>(c - '0');
    if (value > max / 10 || (value == max / 10 && digit > max % 10)) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

CardRecord Damaged(CardRecord r) {
  r.damaged = true;
  r.userFailures = CardRecord::kMaxTries;
  r.soFailures = CardRecord::kMaxTries;
  return r;
}

// Exactly the five lines Format writes, each once, each in range; anything
// else is a damaged record. Fields that did read are kept (the card stays in
// its reader), the counts of a damaged record are never trusted.
CardRecord Parse(const std::string& id, const std::string& text) {
  CardRecord r;
  r.id = id;
  // Read on every PIN try: the lines are looked at where they lie.
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  const auto find = [&](std::string_view key) {
    return std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
  };
  bool whole = true;
  for (size_t at = 0; whole && at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const auto eq = line.find('=');
    whole = eq != std::string_view::npos && find(line.substr(0, eq)) == fields.end();
    if (whole) fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  auto field = [&](const char* key, unsigned long max) -> std::optional<unsigned long> {
    const auto it = find(key);
    return it == fields.end() ? std::nullopt : Number(it->second, max);
  };
  const auto reader = field("reader", kMaxReader);
  const auto inserted = field("inserted", 1);
  const auto insertions = field("insertions", std::numeric_limits<unsigned long>::max());
  const auto user = field("user_failures", CardRecord::kMaxTries);
  const auto so = field("so_failures", CardRecord::kMaxTries);
  if (reader && *reader > 0) r.reader = *reader;
  if (inserted) r.inserted = *inserted == 1;
  if (insertions && *insertions > 0) r.insertions = *insertions;
  whole = whole && fields.size() == 5 && r.reader > 0 && inserted && insertions && *insertions > 0 && user && so;
  if (!whole) return Damaged(r);
  r.userFailures = static_cast<int>(*user);
  r.soFailures = static_cast<int>(*so);
  return r;
}

bool SameFile(const struct stat& st, dev_t device, ino_t inode, off_t size, const timespec& modified,
              const timespec& changed) {
  return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
         st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec &&
         st.st_ctim.tv_sec == changed.tv_sec && st.st_ctim.tv_nsec == changed.tv_nsec;
}

constexpr size_t kMaxNote = 256;
// The count of changes, eight bytes of the lock file behind the note's room.
constexpr off_t kChangesAt = kMaxNote;
constexpr size_t kLockFileSize = kMaxNote + sizeof(unsigned long long);
}  // namespace

CardStore::Lock::Lock(const CardStore& store) : store_(store), held_(store.Acquire()) {}

CardStore::Lock::~Lock() {
  if (held_) store_.Release();
}

bool CardStore::Lock::CountChange() const { return held_ && store_.CountChange(); }

// Counted before what it counts is written: a process killed after it
// leaves no other process trusting what it kept.
bool CardStore::CountChange() const {
  const unsigned long long count = changes_ + 1;
  if (!WriteLockFile(&count, sizeof count, kChangesAt)) return false;
  changes_ = count;
  return true;
}

unsigned long long CardStore::Lock::Changes() const { return held_ ? store_.changes_ : 0; }

// One write at the head of the file; a note ends at its first NUL, so an
// empty note is one NUL byte over whatever a longer one left.
bool CardStore::Lock::Note(const std::string& text) const {
  if (!held_ || text.size() >= kMaxNote || text.find('\0') != std::string::npos) return false;
  if (!store_.WriteLockFile(text.c_str(), text.size() + 1, 0)) return false;
  store_.note_ = text;
  return true;
}

std::string CardStore::Lock::Noted() const { return held_ ? store_.note_ : std::string(); }

// The lock file is written in place, never replaced by the module; one that
// was removed (nobody locks or counts in it any more) is opened again by its
// name. A child of the process that opened it opens its own.
bool CardStore::OpenLockFile(bool create) const {
  if (lockFile_.Open() && lockOpener_ != ::getpid()) {
    CloseLockFile();  // the parent's lock stays the parent's
    locked_ = false;
  }
  if (!lockFile_.Open()) {
    lockFile_ = FileDescriptor::Open(folder_ + "/.lock", O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0),
                                     0600);
    lockOpener_ = ::getpid();
    // Another lock file counts afresh: what was read at a count of the old one is not known.
    for (auto& [id, kept] : kept_) kept.counted = false;
  }
  return lockFile_.Open();
}

bool CardStore::LockFileRemoved(off_t* size) const {
  struct stat st {};
  if (::fstat(lockFile_.Get(), &st) == 0 && st.st_nlink > 0) {
    *size = st.st_size;
    return false;
  }
  CloseLockFile();  // and with it the lock on it
  return true;
}

// Under the lock. A file too short to hold the count is made long enough
// first: what it lacks reads as zeros, as an empty note and a count of 0.
void CardStore::MapLockFile(off_t size) const {
  if (lockMap_) return;
  if (size < static_cast<off_t>(kLockFileSize) && ::ftruncate(lockFile_.Get(), kLockFileSize) != 0) return;
  void* map = ::mmap(nullptr, kLockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, lockFile_.Get(), 0);
  if (map != MAP_FAILED) lockMap_ = map;
}

void CardStore::CloseLockFile() const {
  if (lockMap_) ::munmap(lockMap_, kLockFileSize);
  lockMap_ = nullptr;
  lockFile_ = FileDescriptor();
}

bool CardStore::Acquire() const {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!OpenLockFile(true) || locked_) return false;
    while (::flock(lockFile_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    off_t size = 0;
    if (LockFileRemoved(&size)) continue;
    locked_ = true;
    MapLockFile(size);
    ReadLockFile();
    return true;
  }
  return false;
}

void CardStore::Release() const {
  locked_ = false;
  ::flock(lockFile_.Get(), LOCK_UN);
}

// The note and the count in one read; what is not there reads as empty and 0.
void CardStore::ReadLockFile() const {
  char bytes[kLockFileSize];
  size_t read = sizeof bytes;
  if (lockMap_) {
    std::memcpy(bytes, lockMap_, sizeof bytes);
  } else {
    const ssize_t n = ::pread(lockFile_.Get(), bytes, sizeof bytes, 0);
    read = n > 0 ? static_cast<size_t>(n) : 0;
  }
  note_.assign(bytes, ::strnlen(bytes, std::min(read, kMaxNote)));
  changes_ = 0;
  if (read == sizeof bytes) std::memcpy(&changes_, bytes + kChangesAt, sizeof changes_);
}

// A write that did not go through whole leaves the file unknown: read again.
bool CardStore::WriteLockFile(const void* bytes, size_t size, off_t at) const {
  if (lockMap_) {
    std::memcpy(static_cast<char*>(lockMap_) + at, bytes, size);
    return true;
  }
  if (::pwrite(lockFile_.Get(), bytes, size, at) == static_cast<ssize_t>(size)) return true;
  ReadLockFile();
  return false;
}

// Read without the lock, through the lock file kept open.
std::optional<unsigned long long> CardStore::Changes() const {
  if (!OpenLockFile(false)) return std::nullopt;
  if (locked_) return changes_;
  off_t size = 0;
  if (LockFileRemoved(&size) && !OpenLockFile(false)) return std::nullopt;
  unsigned long long count = 0;
  return ::pread(lockFile_.Get(), &count, sizeof count, kChangesAt) == static_cast<ssize_t>(sizeof count) ? count : 0;
}

CardStore::CardStore(std::string folder) : folder_(std::move(folder)) {}

CardStore::~CardStore() {
  CloseLockFile();
}

bool CardStore::ValidId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Missing parents are made too (the default lies under ~/.local/state), all private.
bool CardStore::MakeFolder() const {
  for (size_t slash = folder_.find('/', 1); slash != std::string::npos; slash = folder_.find('/', slash + 1)) {
    ::mkdir(folder_.substr(0, slash).c_str(), 0700);
  }
  if (::mkdir(folder_.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CardStore::FolderIsPrivate(std::string* why) const {
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0) {
    *why = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (!S_ISDIR(st.st_mode)) {
    *why = "is not a folder";
  } else if (st.st_uid != ::geteuid()) {
    *why = "belongs to user " + std::to_string(st.st_uid) + ", not to " + std::to_string(::geteuid());
  } else if (st.st_mode & 077) {
    *why = std::string("is open to group or others (mode ") + mode + ", wanted 0700)";
  } else {
    return true;
  }
  return false;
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
  SyncFolder();
  return true;
}

bool CardStore::SyncFolder() const {
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  return synced;
}

// A record that cannot be read whole (not a plain file, too long, a read
// error) is damaged; only a file that is not there at all is missing.
std::optional<CardRecord> CardStore::Read(const std::string& id) const {
  kept_.erase(id);
  CardRecord unread;
  unread.id = id;
  FileDescriptor file = FileDescriptor::OpenToRead(RecordPath(id));
  const int fd = file.Get();
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<CardRecord>(Damaged(unread));
  struct stat st {};
  std::string text;
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxRecordSize;
  char buffer[kMaxRecordSize + 1];
  // Records are replaced whole, never written in place: the file's size is its end.
  while (readable && text.size() < static_cast<size_t>(st.st_size)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      readable = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
    readable = text.size() <= kMaxRecordSize;
  }
  if (!readable) return Damaged(unread);
  const CardRecord record = Parse(id, text);
  kept_[id] = Kept{std::move(file), st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, record, false, 0};
  return record;
}

// Through the file it was read from: a record is replaced by a rename over
// it, which leaves the file read last without a name, and a record renamed
// away or rewritten shows a new change time; either way it is read again by
// its name.
bool CardStore::StillKept(const Kept& kept) const {
  struct stat st {};
  return ::fstat(kept.file.Get(), &st) == 0 && st.st_nlink > 0 &&
         SameFile(st, kept.device, kept.inode, kept.size, kept.modified, kept.changed);
}

// Looked at on nearly every call. A record read under the lock is what its
// file holds while the count of changes stays where it was then (every write
// of a record counts first): one look at the mapped count, no system call.
// Any other is looked at through its file. What is written beside the module
// without counting is seen here once the count moves, and by a PIN try at once.
std::optional<CardRecord> CardStore::Load(const std::string& id) const {
  if (!ValidId(id)) return std::nullopt;
  if (const auto it = kept_.find(id); it != kept_.end()) {
    const Kept& kept = it->second;
    const std::optional<unsigned long long> changes = MappedChanges();
    if ((kept.counted && changes && *changes == kept.changes) || StillKept(kept)) return kept.record;
  }
  return Read(id);
}

// Another process counts through its own mapping or a write of the file:
// both are the same page of the page cache.
std::optional<unsigned long long> CardStore::MappedChanges() const {
  if (!lockMap_) return std::nullopt;
  const auto* count = reinterpret_cast<const unsigned long long*>(static_cast<const char*>(lockMap_) + kChangesAt);
  return __atomic_load_n(count, __ATOMIC_ACQUIRE);
}

// Under the lock every write of a record counts a change first (Save,
// Rename, a change undone): a record read under the lock while the count
// stayed where it is now is what its file holds. The file is looked at as
// well, for what writes it beside the module.
std::optional<CardRecord> CardStore::Reread(const std::string& id) const {
  if (!ValidId(id)) return std::nullopt;
  if (const auto it = kept_.find(id);
      locked_ && it != kept_.end() && it->second.counted && it->second.changes == changes_ && StillKept(it->second)) {
    return it->second.record;
  }
  auto record = Read(id);
  if (const auto it = kept_.find(id); locked_ && it != kept_.end()) {
    it->second.counted = true;
    it->second.changes = changes_;
  }
  return record;
}

bool CardStore::Known(const std::string& id) const {
  return ValidId(id) && ::access(KeyPath(id).c_str(), F_OK) == 0;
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

// Every write of a record counts a change, under the caller's lock or, for
// a caller without one, under a lock of its own.
bool CardStore::Save(const CardRecord& record) const {
  if (!ValidId(record.id)) return false;
  kept_.erase(record.id);
  if (!MakeFolder()) return false;
  std::optional<Lock> own;
  if (!locked_) own.emplace(*this);
  return locked_ && CountChange() && WriteAtomically(RecordPath(record.id), Format(record));
}

bool CardStore::Rename(const std::string& from, const std::string& to) const {
  if (!ValidId(from) || !ValidId(to)) return false;
  kept_.erase(from);
  kept_.erase(to);
  std::optional<Lock> own;
  if (!locked_) own.emplace(*this);
  if (!locked_ || !CountChange()) return false;
  if (::access(KeyPath(from).c_str(), F_OK) == 0 && ::rename(KeyPath(from).c_str(), KeyPath(to).c_str()) != 0) {
    return false;
  }
  if (::rename(RecordPath(from).c_str(), RecordPath(to).c_str()) != 0) return false;
  // Two renames: whole together only inside a card change (CardJournal);
  // durable once the folder is synced.
  return SyncFolder();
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
