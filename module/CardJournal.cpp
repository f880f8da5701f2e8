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
#include "module/FileDescriptor.h"
#include "module/TokenText.h"

namespace qmodule {
namespace {

constexpr const char* kJournal = ".journal";         // whole: a change is under way
constexpr const char* kJournalNew = ".journal.new";  // being made: the change has not begun
constexpr const char* kJournalOld = ".journal.old";  // being dropped: the change is done
constexpr const char* kRestoring = ".restore";       // a file being put back
constexpr const char* kTokenFile = "token.object";   // what a PIN check rewrites in each token
constexpr const char* kPinCopy = "pin.";             // + a token's folder: its kTokenFile as it was
constexpr const char* kChecking = "check\n";        // the lock's note of a PIN check without a try
constexpr const char* kKept = ".token";              // <token folder> + this: its kTokenFile, synced
// SoftHSM2 counts its writes of a file in the file's first 8 bytes.
constexpr size_t kWriteCounter = 8;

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
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((folder + "/" + name).c_str(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG || type == DT_DIR) entries.push_back({name, type == DT_DIR});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool Has(const std::vector<Entry>& entries, const std::string& name, bool folder) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.name == name && e.folder == folder; });
}

// The module's own files of a card: <serial>.card, <serial>.attest.
bool IsCardFile(const std::string& name) {
  for (const std::string suffix : {".card", ".attest"}) {
    if (EndsWith(name, suffix) && CardStore::ValidId(name.substr(0, name.size() - suffix.size()))) return true;
  }
  return false;
}

// A token folder the journal keeps the file of; the dot names are its own.
bool IsTokenFolder(const Entry& entry) { return entry.folder && !entry.name.empty() && entry.name[0] != '.'; }

// The kept copy of a token's kTokenFile: <token folder>.token.
bool IsKept(const std::string& name) { return EndsWith(name, kKept) && name.size() > std::strlen(kKept) && name[0] != '.'; }

// What a write that never reached its rename leaves: "<card file>.XXXXXX"
// (mkstemp), "<card file>.restore" or "<kept copy>.restore".
bool IsTemporary(const std::string& name) {
  if (EndsWith(name, kRestoring)) {
    const std::string written = name.substr(0, name.size() - std::strlen(kRestoring));
    return IsCardFile(written) || IsKept(written);
  }
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 7) return false;
  return IsCardFile(name.substr(0, dot)) &&
         std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                     [](unsigned char c) { return std::isalnum(c); });
}

// Two versions of a token's file that hold the same: SoftHSM2 rewrites it on
// every PIN check, with only its write counter moved on.
bool Same(const std::string& file, const std::string& kept) {
  if (file.size() != kept.size()) return false;
  if (file.size() <= kWriteCounter) return file == kept;
  return file.compare(kWriteCounter, std::string::npos, kept, kWriteCounter, std::string::npos) == 0;
}

// What a rewrite in place that did not reach the disk whole leaves: the file
// empty, or the head of the kept copy only.
bool Torn(const std::string& file, const std::string& kept) {
  if (file.size() >= kept.size()) return false;
  if (file.size() <= kWriteCounter) return true;
  return kept.compare(kWriteCounter, file.size() - kWriteCounter, file, kWriteCounter, std::string::npos) == 0;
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
    // Under the state lock nobody writes the file: its size says when it is read.
    text.emplace();
    char buffer[16384];
    while (text->size() < static_cast<size_t>(st.st_size)) {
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

// The same file, not written since it was looked at: SoftHSM2 rewrites a
// token's file in place, which moves its modification time on.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// `to` holds `bytes` whole, with `mode`: written beside it, synced and
// renamed over it. Durable once its folder is synced.
bool WriteWhole(const std::string& to, const std::string& bytes, mode_t mode) {
  const std::string temp = to + kRestoring;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (bytes.empty() || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// `to` gets the bytes and mode of `from` whole. A file that holds them
// already is left as it is.
bool Copy(const std::string& from, const std::string& to) {
  mode_t mode = 0600;
  const auto bytes = Read(from, &mode);
  if (!bytes) return false;
  mode_t currentMode = 0;
  if (const auto current = Read(to, &currentMode); current && *current == *bytes && currentMode == mode) return true;
  return WriteWhole(to, *bytes, mode);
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

// The try a mark names: "card=ID", "pin=user|so", "before=N", one line each.
std::optional<CardJournal::PinTry> ParseTry(const std::string& text) {
  CardJournal::PinTry parsed;
  std::string card, pin, before;
  size_t at = 0;
  for (auto* field : {&card, &pin, &before}) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = text.substr(at, end - at);
    const auto equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    *field = line.substr(equals + 1);
    const char* key = field == &card ? "card" : field == &pin ? "pin" : "before";
    if (line.compare(0, equals, key) != 0) return std::nullopt;
    at = end + 1;
  }
  if (at != text.size() || !CardStore::ValidId(card) || (pin != "user" && pin != "so") || before.size() != 1 ||
      before[0] < '0' || before[0] >= '0' + CardRecord::kMaxTries) {
    return std::nullopt;
  }
  parsed.card = card;
  parsed.securityOfficer = pin == "so";
  parsed.before = before[0] - '0';
  return parsed;
}

}  // namespace

CardJournal::CardJournal(const CardStore& store, std::string tokenFolder)
    : store_(store), state_(store.Folder()), tokens_(std::move(tokenFolder)) {}

std::string CardJournal::Path(const char* name) const { return state_ + "/" + name; }
std::string CardJournal::KeptPath(const std::string& token) const { return state_ + "/" + token + kKept; }
std::string CardJournal::TokenFile(const std::string& token) const { return tokens_ + "/" + token + "/" + kTokenFile; }

bool CardJournal::Recover(const CardStore::Lock& lock) const { return Undo(lock, true); }

// `whole`: also what half-finished writes left, and the token files a power
// loss may have left torn, which only a process that starts (or finds a
// token unreadable) can meet; without, only a journal or a mark is looked for.
bool CardJournal::Undo(const CardStore::Lock& lock, bool whole) const {
  bool undone = false;
  bool ok = RecoverChanges(lock, whole, &undone);
  if (whole) ok = RepairTokens(false, &undone) && ok;
  if (!ok) {
    ::syslog(LOG_USER | LOG_ERR, "qomet-pkcs11: a card change that did not end cannot be undone");
  } else if (undone) {
    ::syslog(LOG_USER | LOG_WARNING, "qomet-pkcs11: a card change that did not end was undone");
  }
  if (undone) lock.CountChange();
  return ok;
}

// What the state folder shows of changes that did not end: a journal, a
// PIN check's mark, files half written.
bool CardJournal::RecoverChanges(const CardStore::Lock& lock, bool sweep, bool* recovered) const {
  struct stat st {};
  bool journal = !sweep && ::lstat(Path(kJournal).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string mark = lock.Noted();
  for (const auto& entry : sweep ? List(state_) : std::vector<Entry>()) {
    if (entry.name == kJournalNew || entry.name == kJournalOld) {
      RemoveTree(state_ + "/" + entry.name);
    } else if (!entry.folder && IsTemporary(entry.name)) {
      ::unlink((state_ + "/" + entry.name).c_str());
    } else {
      journal = journal || (entry.folder && entry.name == kJournal);
    }
  }
  *recovered = journal || !mark.empty();
  bool ok = true;
  if (journal) {
    const std::string kept = Path(kJournal);
    if (::lstat((kept + "/state").c_str(), &st) == 0) ok = Mirror(kept + "/state", state_, true);
    if (!tokens_.empty() && ::lstat((kept + "/tokens").c_str(), &st) == 0) {
      ok = Mirror(kept + "/tokens", tokens_, false) && ok;
    }
    // A PIN check journalled by an earlier version kept only the token files: those go back.
    for (const auto& entry : List(kept)) {
      if (tokens_.empty() || entry.folder || entry.name.rfind(kPinCopy, 0) != 0) continue;
      const std::string folder = tokens_ + "/" + entry.name.substr(std::strlen(kPinCopy));
      if (::lstat(folder.c_str(), &st) != 0) continue;
      ok = Copy(kept + "/" + entry.name, folder + "/" + kTokenFile) && Sync(folder) && ok;
    }
    if (!ok) return false;
    Commit(Scope::TokensAndRecords);
  }
  if (!mark.empty()) {
    // The token files go back to their copies first: the try counts on a card that reads.
    bool repaired = false;
    ok = RepairTokens(true, &repaired) && CountCutShortTry(mark) && lock.Note(std::string());
  }
  return ok;
}

// Each token's file put back from its kept copy when it is not what the
// copy holds: after a PIN check cut short (`cutShort`), whenever it differs;
// otherwise only when it is empty or cut off, what a power loss leaves of a
// rewrite in place that was never synced.
bool CardJournal::RepairTokens(bool cutShort, bool* repaired) const {
  if (tokens_.empty()) return true;
  bool ok = true;
  for (const auto& token : List(tokens_)) {
    if (!IsTokenFolder(token)) continue;
    const std::string file = TokenFile(token.name);
    if (cutShort) ::unlink((file + kRestoring).c_str());
    const auto kept = Read(KeptPath(token.name), nullptr);
    if (!kept) continue;
    mode_t mode = 0600;
    const auto now = Read(file, &mode);
    if (!now || (cutShort ? Same(*now, *kept) : !Torn(*now, *kept))) continue;
    ok = WriteWhole(file, *kept, mode) && Sync(tokens_ + "/" + token.name) && ok;
    *repaired = true;
  }
  return ok;
}

// A try whose check was cut short counts, unless its outcome was saved
// already (the count is not where it was then).
bool CardJournal::CountCutShortTry(const std::string& mark) const {
  const auto cut = ParseTry(mark);
  if (!cut) return true;
  auto record = store_.Reread(cut->card);
  if (!record || record->damaged) return true;
  int& count = cut->securityOfficer ? record->soFailures : record->userFailures;
  if (count != cut->before) return true;
  count = cut->before + 1;
  return store_.Save(*record);
}

// Every token's file kept as it is now, and no copy of a token that is gone.
bool CardJournal::KeepTokens() const {
  if (tokens_.empty()) return true;
  bool ok = true;
  std::vector<std::string> tokens;
  for (const auto& token : List(tokens_)) {
    if (!IsTokenFolder(token)) continue;
    // A token whose file does not read keeps the copy it has.
    tokens.push_back(token.name + kKept);
    const auto now = Read(TokenFile(token.name), nullptr);
    if (!now || now->empty()) continue;
    const auto kept = Read(KeptPath(token.name), nullptr);
    if (!kept || *kept != *now) ok = WriteWhole(KeptPath(token.name), *now, 0600) && ok;
  }
  for (const auto& entry : List(state_)) {
    if (!entry.folder && IsKept(entry.name) && std::find(tokens.begin(), tokens.end(), entry.name) == tokens.end()) {
      ::unlink((state_ + "/" + entry.name).c_str());
    }
  }
  return Sync(state_) && ok;
}

bool CardJournal::Begin(Scope scope) const {
  const std::string made = Path(kJournalNew);
  RemoveTree(made);
  bool ok = ::mkdir(made.c_str(), 0700) == 0;
  if (ok && scope == Scope::TokensAndRecords) {
    ok = ::mkdir((made + "/state").c_str(), 0700) == 0 && Mirror(state_, made + "/state", true);
  }
  if (ok && !tokens_.empty()) {
    ok = ::mkdir((made + "/tokens").c_str(), 0700) == 0 && Mirror(tokens_, made + "/tokens", false);
  }
  ok = ok && Sync(made) && ::rename(made.c_str(), Path(kJournal).c_str()) == 0 && Sync(state_);
  if (!ok) RemoveTree(made);
  return ok;
}

// SoftHSM2 does not sync what it wrote: the new files, and the kept copies
// of the token files, are made durable before the copy of the old ones goes.
void CardJournal::Commit(Scope scope) const {
  if (!tokens_.empty()) SyncTree(tokens_);
  KeepTokens();
  if (scope == Scope::TokensAndRecords) Sync(state_);
  if (::rename(Path(kJournal).c_str(), Path(kJournalOld).c_str()) != 0) return;
  Sync(state_);
  RemoveTree(Path(kJournalOld));
}

// Each token's copy made current before its PIN is checked, unless it is:
// the check then copies nothing and syncs nothing. A file that a power
// loss left torn goes back to its copy instead.
bool CardJournal::BeginPinCheck(const CardStore::Lock& lock,
                                std::vector<std::pair<std::string, std::string>>* kept) const {
  if (tokens_.empty()) return true;
  if (const unsigned long long changes = lock.Changes(); !known_.counted || known_.changes != changes) {
    known_ = Known();
    known_.counted = true;
    known_.changes = changes;
  }
  // Counted before the first write: a process killed after it leaves no
  // other process trusting what it knew of the copies.
  bool ok = true, made = false, counted = false;
  const auto count = [&] {
    if (!counted) CountOwnChange(lock);
    counted = true;
  };
  for (const std::string& token : TokenFolders()) {
    const std::string file = TokenFile(token);
    auto copy = KeptCopy(token);
    if (copy && Unchanged(token)) {
      kept->emplace_back(token, std::move(*copy));
      continue;
    }
    mode_t mode = 0600;
    struct stat seen {};
    auto now = ReadTokenFile(token, &mode, &seen);
    Seen(token, std::nullopt);
    if (!now) continue;
    if (copy && Torn(*now, *copy)) {
      count();
      ok = WriteWhole(file, *copy, mode) && Sync(tokens_ + "/" + token) && ok;
    } else if (now->empty()) {
      continue;
    } else if (!copy || !Same(*now, *copy)) {
      count();
      const bool written = WriteWhole(KeptPath(token), *now, 0600);
      Kept(token, written ? now : std::nullopt);
      if (written) Seen(token, seen);
      ok = written && ok;
      made = true;
      copy = std::move(now);
    } else {
      Seen(token, seen);
    }
    kept->emplace_back(token, std::move(*copy));
  }
  return (!made || Sync(state_)) && ok;
}

const std::vector<std::string>& CardJournal::TokenFolders() const {
  struct stat st {};
  const bool seen = ::stat(tokens_.c_str(), &st) == 0;
  const struct stat& was = known_.folder;
  if (!seen || !known_.listed || st.st_dev != was.st_dev || st.st_ino != was.st_ino ||
      st.st_mtim.tv_sec != was.st_mtim.tv_sec || st.st_mtim.tv_nsec != was.st_mtim.tv_nsec ||
      st.st_ctim.tv_sec != was.st_ctim.tv_sec || st.st_ctim.tv_nsec != was.st_ctim.tv_nsec) {
    known_.folders.clear();
    for (const auto& entry : List(tokens_)) {
      if (IsTokenFolder(entry)) known_.folders.push_back(entry.name);
    }
    known_.listed = seen;
    known_.folder = st;
  }
  return known_.folders;
}

std::optional<std::string> CardJournal::KeptCopy(const std::string& token) const {
  if (const auto it = known_.copies.find(token); it != known_.copies.end()) return it->second;
  auto copy = Read(KeptPath(token), nullptr);
  if (copy) known_.copies[token] = *copy;
  return copy;
}

void CardJournal::Kept(const std::string& token, const std::optional<std::string>& copy) const {
  if (copy) {
    known_.copies[token] = *copy;
  } else {
    known_.copies.erase(token);
  }
}

// Through the file this process keeps open while the token file's name still
// leads to it (SoftHSM2 rewrites the file in place), else opened by its name.
std::optional<std::string> CardJournal::ReadTokenFile(const std::string& token, mode_t* mode,
                                                      struct stat* seen) const {
  const std::string path = TokenFile(token);
  struct stat st {};
  auto it = known_.opened.find(token);
  if (it == known_.opened.end() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != it->second.device || st.st_ino != it->second.inode) {
    known_.opened.erase(token);
    FileDescriptor file = FileDescriptor::OpenToRead(path);
    if (!file.Open() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    it = known_.opened.emplace(token, Known::OpenFile{std::move(file), st.st_dev, st.st_ino}).first;
  }
  // Under the state lock nobody writes the file: its size says when it is read.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(it->second.file.Get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  *mode = st.st_mode & 07777;
  *seen = st;
  return text;
}

bool CardJournal::Unchanged(const std::string& token) const {
  const auto it = known_.files.find(token);
  struct stat st {};
  return it != known_.files.end() && ::lstat(TokenFile(token).c_str(), &st) == 0 && SameFile(st, it->second);
}

void CardJournal::Seen(const std::string& token, const std::optional<struct stat>& file) const {
  if (file) {
    known_.files[token] = *file;
  } else {
    known_.files.erase(token);
  }
}

void CardJournal::CountOwnChange(const CardStore::Lock& lock) const {
  const bool current = known_.counted && known_.changes == lock.Changes();
  lock.CountChange();
  known_.changes = lock.Changes();
  known_.counted = current;
}

// A token that came out of the check holding what it held before needs
// nothing; one that holds something else (SoftHSM2's own flag after a wrong
// PIN) is kept as it is now, a change counted before it is written.
void CardJournal::CommitPinCheck(const CardStore::Lock& lock,
                                 const std::vector<std::pair<std::string, std::string>>& kept) const {
  bool made = false, counted = false;
  for (const auto& [token, copy] : kept) {
    mode_t mode = 0600;
    struct stat seen {};
    const auto now = ReadTokenFile(token, &mode, &seen);
    Seen(token, now && Same(*now, copy) ? std::optional<struct stat>(seen) : std::nullopt);
    if (!now || Same(*now, copy)) continue;
    if (!counted) CountOwnChange(lock);
    counted = true;
    if (Torn(*now, copy)) {
      if (WriteWhole(TokenFile(token), copy, mode)) Sync(tokens_ + "/" + token);
    } else {
      const bool written = WriteWhole(KeptPath(token), *now, 0600);
      Kept(token, written ? now : std::nullopt);
      if (written) Seen(token, seen);
      made = written || made;
    }
  }
  if (made) Sync(state_);
}

// Not synced: a kill leaves it to the next holder of the lock, and after a
// power loss a check that lost its mark revealed nothing (a wrong PIN is
// answered only once its count is saved).
bool CardJournal::Mark(const CardStore::Lock& lock, const std::optional<PinTry>& pinTry) const {
  if (!pinTry) return lock.Note(kChecking);
  return lock.Note("card=" + pinTry->card + "\npin=" + (pinTry->securityOfficer ? "so" : "user") +
                   "\nbefore=" + std::to_string(pinTry->before) + "\n");
}

CardJournal::Change::Change(const CardJournal& journal, const CardStore::Lock& lock, Scope scope)
    : journal_(journal), lock_(lock), scope_(scope), started_(false) {
  if (!lock.Held()) return;
  // A torn file is a PIN check's own business: BeginPinCheck puts it back.
  // Leftovers of half-finished writes wait for the next start.
  started_ = journal.Undo(lock, scope != Scope::PinCheck) &&
             (scope == Scope::PinCheck ? journal.BeginPinCheck(lock, &kept_) : journal.Begin(scope));
  // Counted before the change as well as after it: what another process
  // reads of a token meanwhile is not kept past the change's end.
  if (started_ && scope != Scope::PinCheck) lock.CountChange();
}

bool CardJournal::Change::Checks(const std::optional<PinTry>& pinTry) {
  if (!started_) return false;
  marked_ = journal_.Mark(lock_, pinTry);
  recorded_ = !pinTry;
  return marked_;
}

CardJournal::Change::~Change() {
  if (!started_) return;
  // A PIN check that left every token as it found it (but for SoftHSM2's
  // write counter) changed nothing anyone reads of the token, and counts no change.
  if (scope_ == Scope::PinCheck) {
    journal_.CommitPinCheck(lock_, kept_);
  } else {
    journal_.Commit(scope_);
    lock_.CountChange();
  }
  // A try whose outcome was not saved keeps its mark: the next holder of the lock counts it.
  if (marked_ && recorded_) lock_.Note(std::string());
}

}  // namespace qmodule
