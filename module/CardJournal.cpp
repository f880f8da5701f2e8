#include "module/CardJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "module/CardStore.h"

namespace qmodule {
namespace {

constexpr const char* kJournal = ".journal";         // whole: a change is under way
constexpr const char* kJournalNew = ".journal.new";  // being made: the change has not begun
constexpr const char* kJournalOld = ".journal.old";  // being dropped: the change is done
constexpr const char* kRestoring = ".restore";       // a file being put back
constexpr const char* kTokenFile = "token.object";   // what a PIN check rewrites in each token
constexpr const char* kPinCopy = "pin.";             // + a token's folder: its kTokenFile as it was

struct Entry {
  std::string name;
  bool folder;
};

// Plain files and folders, by name; links and the rest are not the card's.
std::vector<Entry> List(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool Has(const std::vector<Entry>& entries, const std::string& name, bool folder) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.name == name && e.folder == folder; });
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The module's own files of a card: <serial>.card, <serial>.attest.
bool IsCardFile(const std::string& name) {
  for (const std::string suffix : {".card", ".attest"}) {
    if (EndsWith(name, suffix) && CardStore::ValidId(name.substr(0, name.size() - suffix.size()))) return true;
  }
  return false;
}

// What a write that never reached its rename leaves: "<card file>.XXXXXX"
// (mkstemp) or "<card file>.restore".
bool IsTemporary(const std::string& name) {
  if (EndsWith(name, kRestoring)) return IsCardFile(name.substr(0, name.size() - std::strlen(kRestoring)));
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 7) return false;
  return IsCardFile(name.substr(0, dot)) &&
         std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                     [](unsigned char c) { return std::isalnum(c); });
}

bool Sync(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::optional<std::string> Read(const std::string& path, mode_t* mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) text.reset();
      if (n <= 0) break;
      text->append(buffer, static_cast<size_t>(n));
    }
    if (mode) *mode = st.st_mode & 07777;
  }
  ::close(fd);
  return text;
}

// `to` gets the bytes and mode of `from` whole: written beside it, synced
// and renamed over it. A file that holds them already is left as it is.
bool Copy(const std::string& from, const std::string& to) {
  mode_t mode = 0600;
  const auto bytes = Read(from, &mode);
  if (!bytes) return false;
  mode_t currentMode = 0;
  if (const auto current = Read(to, &currentMode); current && *current == *bytes && currentMode == mode) return true;
  const std::string temp = to + kRestoring;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < bytes->size();) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (bytes->empty() || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  bool ok = true;
  DIR* dir = ::opendir(path.c_str());
  if (dir) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const auto& name : names) ok = RemoveTree(path + "/" + name) && ok;
  }
  return ::rmdir(path.c_str()) == 0 && ok;
}

bool MakeFolderLike(const std::string& path, const std::string& model) {
  struct stat st {};
  const mode_t mode = ::stat(model.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700;
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

// Makes `to` hold exactly the card files of `from` (a copy, or the journal's
// copy put back). `onlyCardFiles`: the state folder, where other files (the
// lock, the journal) are not the card's.
bool Mirror(const std::string& from, const std::string& to, bool onlyCardFiles) {
  const auto wanted = List(from);
  bool ok = true;
  for (const auto& entry : List(to)) {
    if (onlyCardFiles && (entry.folder || !IsCardFile(entry.name))) continue;
    if (!Has(wanted, entry.name, entry.folder)) ok = RemoveTree(to + "/" + entry.name) && ok;
  }
  for (const auto& entry : wanted) {
    if (onlyCardFiles && (entry.folder || !IsCardFile(entry.name))) continue;
    if (entry.folder) {
      ok = MakeFolderLike(to + "/" + entry.name, from + "/" + entry.name) &&
           Mirror(from + "/" + entry.name, to + "/" + entry.name, false) && ok;
    } else {
      ok = Copy(from + "/" + entry.name, to + "/" + entry.name) && ok;
    }
  }
  return Sync(to) && ok;
}

void SyncTree(const std::string& folder) {
  for (const auto& entry : List(folder)) {
    if (entry.folder) {
      SyncTree(folder + "/" + entry.name);
    } else {
      Sync(folder + "/" + entry.name);
    }
  }
  Sync(folder);
}

}  // namespace

CardJournal::CardJournal(std::string stateFolder, std::string tokenFolder)
    : state_(std::move(stateFolder)), tokens_(std::move(tokenFolder)) {}

std::string CardJournal::Path(const char* name) const { return state_ + "/" + name; }

bool CardJournal::Recover() const {
  RemoveTree(Path(kJournalNew));
  RemoveTree(Path(kJournalOld));
  for (const auto& entry : List(state_)) {
    if (!entry.folder && IsTemporary(entry.name)) ::unlink((state_ + "/" + entry.name).c_str());
  }
  struct stat st {};
  if (::lstat(Path(kJournal).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  const std::string kept = Path(kJournal);
  bool ok = true;
  if (::lstat((kept + "/state").c_str(), &st) == 0) ok = Mirror(kept + "/state", state_, true);
  if (!tokens_.empty() && ::lstat((kept + "/tokens").c_str(), &st) == 0) ok = Mirror(kept + "/tokens", tokens_, false) && ok;
  // A PIN check kept only the token files: those go back, nothing is removed.
  for (const auto& entry : List(kept)) {
    if (tokens_.empty() || entry.folder || entry.name.rfind(kPinCopy, 0) != 0) continue;
    const std::string folder = tokens_ + "/" + entry.name.substr(std::strlen(kPinCopy));
    if (::lstat(folder.c_str(), &st) != 0) continue;
    ok = Copy(kept + "/" + entry.name, folder + "/" + kTokenFile) && Sync(folder) && ok;
  }
  if (!ok) {
    ::syslog(LOG_USER | LOG_ERR, "qomet-pkcs11: a card change that did not end cannot be undone");
    return false;
  }
  ::syslog(LOG_USER | LOG_WARNING, "qomet-pkcs11: a card change that did not end was undone");
  Commit(Scope::TokensAndRecords);
  return true;
}

bool CardJournal::Begin(Scope scope) const {
  const std::string made = Path(kJournalNew);
  RemoveTree(made);
  bool ok = ::mkdir(made.c_str(), 0700) == 0;
  if (ok && scope == Scope::TokensAndRecords) {
    ok = ::mkdir((made + "/state").c_str(), 0700) == 0 && Mirror(state_, made + "/state", true);
  }
  if (ok && !tokens_.empty() && scope == Scope::PinCheck) {
    // Flat, one file a token: each folder more would be one sync more.
    for (const auto& token : List(tokens_)) {
      const std::string file = tokens_ + "/" + token.name + "/" + kTokenFile;
      struct stat st {};
      if (!ok || !token.folder || ::lstat(file.c_str(), &st) != 0) continue;
      ok = Copy(file, made + "/" + kPinCopy + token.name);
    }
  } else if (ok && !tokens_.empty()) {
    ok = ::mkdir((made + "/tokens").c_str(), 0700) == 0 && Mirror(tokens_, made + "/tokens", false);
  }
  ok = ok && Sync(made) && ::rename(made.c_str(), Path(kJournal).c_str()) == 0 && Sync(state_);
  if (!ok) RemoveTree(made);
  return ok;
}

// SoftHSM2 does not sync what it wrote: the new files are made durable
// before the copy of the old ones goes. A PIN check wrote only the token files.
void CardJournal::Commit(Scope scope) const {
  if (!tokens_.empty() && scope == Scope::PinCheck) {
    for (const auto& token : List(tokens_)) {
      if (token.folder) Sync(tokens_ + "/" + token.name + "/" + kTokenFile);
    }
  } else if (!tokens_.empty()) {
    SyncTree(tokens_);
  }
  // The records a PIN check counts in are synced when saved (CardStore).
  if (scope != Scope::PinCheck) Sync(state_);
  if (::rename(Path(kJournal).c_str(), Path(kJournalOld).c_str()) != 0) return;
  Sync(state_);
  RemoveTree(Path(kJournalOld));
}

CardJournal::Change::Change(const CardJournal& journal, const CardStore::Lock& lock, Scope scope)
    : journal_(journal), scope_(scope), started_(lock.Held() && journal.Recover() && journal.Begin(scope)) {}

CardJournal::Change::~Change() {
  if (started_) journal_.Commit(scope_);
}

}  // namespace qmodule
