// A card survives a kill at any moment: each change of a card (PIN tries and
// changes, the card's initialisation, key generation, objects made, removed
// and renamed, the card taken out of its reader, another card made) is made in a process that
// is killed at each write, truncation, rename and removal it makes in turn
// (strace injects the kill). After every kill the card opens through our
// module with its old or its new content, whole, and no stray file remains.
// Then a few hundred kills at random moments of changes that follow each
// other on one card.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "module/TokenText.h"
#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

namespace fs = std::filesystem;
using qmodule::EndsWith;

const char* const kUserPin = "1234";
const char* const kSoPin = "87654321";

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Exit status, or 128 + the signal that ended it.
int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Run(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

// A sanitizer build's leak check cannot run under strace (ptrace).
const char* const kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// The syscalls whose every call is a moment to be killed at (the module
// marks a PIN check in its lock file with pwrite).
const char* const kSyscalls[] = {"write", "pwrite64", "ftruncate", "rename", "unlink"};

// How often the command makes each of them (strace's own log of them).
std::map<std::string, int> Count(const std::vector<std::string>& command, const std::string& log,
                                 const std::string& syscalls = "write,pwrite64,ftruncate,rename,unlink") {
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-E", kNoLeakCheck, "-o", log, "-e",
                                     "trace=" + syscalls};
  traced.insert(traced.end(), command.begin(), command.end());
  EXPECT_EQ(0, Run(traced));
  std::map<std::string, int> counts;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // "PID  name(arguments) = result"
    const auto name = line.find_first_not_of(' ', line.find(' '));
    const auto paren = line.find('(');
    if (name != std::string::npos && paren != std::string::npos && paren > name) {
      ++counts[line.substr(name, paren - name)];
    }
  }
  return counts;
}

int KilledAt(const std::vector<std::string>& command, const std::string& syscall, int nth) {
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-E", kNoLeakCheck, "-o", "/dev/null", "-e",
                                     "trace=" + syscall, "-e",
                                     "inject=" + syscall + ":signal=KILL:when=" + std::to_string(nth)};
  traced.insert(traced.end(), command.begin(), command.end());
  return Run(traced);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// What a card holds as seen through our module after the module started
// (and put back what a killed change left).
struct Seen {
  bool present = false;
  bool initialised = false;
  CK_FLAGS flags = 0;
  std::string pin;  // the PIN that logs in, empty when none of those tried does
  int privateKeys = 0, publicKeys = 0, certificates = 0;
  std::set<std::string> privateLabels;
  int tokens = 0;  // token folders of the backend
};

Seen Look(CK_SLOT_ID reader, const std::vector<std::string>& pins) {
  Seen seen;
  LoadedModule m;
  if (!m.Ok()) return seen;
  CK_TOKEN_INFO info{};
  if (m->C_GetTokenInfo(reader, &info) != CKR_OK) return seen;
  seen.present = true;
  seen.flags = info.flags;
  seen.initialised = info.flags & CKF_TOKEN_INITIALIZED;
  if (!seen.initialised) return seen;
  const CK_SESSION_HANDLE session = m.Open(reader);
  for (const auto& pin : pins) {
    if (m.Login(session, pin) == CKR_OK) {
      seen.pin = pin;
      break;
    }
  }
  if (seen.pin.empty()) return seen;
  auto count = [&](CK_OBJECT_CLASS objectClass) {
    return static_cast<int>(m.Find(session, {{CKA_CLASS, &objectClass, sizeof objectClass}}).size());
  };
  seen.privateKeys = count(CKO_PRIVATE_KEY);
  seen.publicKeys = count(CKO_PUBLIC_KEY);
  seen.certificates = count(CKO_CERTIFICATE);
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  for (const auto key : m.Find(session, {{CKA_CLASS, &privateClass, sizeof privateClass}})) {
    const auto label = m.Attribute(session, key, CKA_LABEL);
    seen.privateLabels.insert(std::string(label.begin(), label.end()));
  }
  return seen;
}

// Files a half-done write leaves: temporaries, journals, PIN check marks,
// empty token objects. The state keeps a copy of each token's token.object
// (<token folder>.token).
std::vector<std::string> StrayFiles(const VirtualCard& cards) {
  std::vector<std::string> stray;
  const auto tokens = Names(cards.Folder() + "/tokens");
  for (const auto& name : Names(cards.StateFolder())) {
    const bool kept = EndsWith(name, ".token") &&
                      std::find(tokens.begin(), tokens.end(), name.substr(0, name.size() - 6)) != tokens.end();
    if (name != ".lock" && !EndsWith(name, ".card") && !EndsWith(name, ".attest") && !kept) {
      stray.push_back("state/" + name);
    }
  }
  for (const auto& token : Names(cards.Folder() + "/tokens")) {
    const std::string folder = cards.Folder() + "/tokens/" + token;
    for (const auto& name : Names(folder)) {
      struct stat st {};
      const bool empty = ::stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size == 0;
      if ((EndsWith(name, ".object") && empty) || (!EndsWith(name, ".object") && !EndsWith(name, ".lock") &&
                                                   name != "generation")) {
        stray.push_back("tokens/" + token + "/" + name);
      }
    }
  }
  return stray;
}

struct Change {
  const char* name;
  std::vector<std::string> args;  // after the program: what module_card_change (or qomet-card) is asked
  bool onBlank;                   // made on the blank card's reader
  std::vector<std::string> pins;  // the PINs the card may have afterwards
  // The card afterwards, `whole` true once the change was made whole.
  std::function<bool(const Seen&, bool* whole)> check;
  // Made without the state's copies of the token files (<token folder>.token),
  // as on a card the module has not checked a PIN of before: the change makes them.
  bool uncopied = false;
};

bool Unchanged(const Seen& s) {
  return s.privateKeys == 1 && s.publicKeys == 1 && s.certificates == 0 && s.privateLabels.size() == 1 &&
         *s.privateLabels.begin() != "renamed";
}

const Change kChanges[] = {
    {"Login", {"login", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = true;
       return Unchanged(s);
     }},
    {"WrongLogin", {"wrong-login", "9999"}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.flags & CKF_USER_PIN_COUNT_LOW;
       return Unchanged(s) && !(s.flags & (CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED));
     }},
    {"FirstLogin", {"login", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = true;
       return Unchanged(s);
     }, true},
    {"SetPin", {"set-pin", kUserPin, "4321"}, false, {kUserPin, "4321"}, [](const Seen& s, bool* whole) {
       *whole = s.pin == "4321";
       return Unchanged(s);
     }},
    {"InitPin", {"init-pin", kSoPin, "5555"}, false, {kUserPin, "5555"}, [](const Seen& s, bool* whole) {
       *whole = s.pin == "5555";
       return Unchanged(s);
     }},
    {"InitToken", {"init-token", "7777"}, true, {"7777"}, [](const Seen& s, bool* whole) {
       *whole = s.initialised;
       return s.present && (!s.initialised || (s.pin == "7777" && s.privateKeys == 0 && s.publicKeys == 0));
     }},
    {"GenerateKeyPair", {"generate", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.privateKeys == 2;
       return s.privateKeys == s.publicKeys && (s.privateKeys == 1 || s.privateKeys == 2);
     }},
    {"CreateObject", {"create", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.certificates == 1;
       return s.privateKeys == 1 && s.publicKeys == 1 && s.certificates <= 1;
     }},
    {"DestroyObject", {"destroy", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.privateKeys == 0 && s.publicKeys == 0;
       // Two calls: the private key first, then the public one.
       return s.privateKeys <= s.publicKeys && s.publicKeys <= 1 && s.certificates == 0;
     }},
    {"SetAttributeValue", {"set-label", kUserPin}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.privateLabels == std::set<std::string>{"renamed"};
       return s.privateKeys == 1 && s.publicKeys == 1 && s.privateLabels.size() == 1;
     }},
    {"RemoveCard", {"qomet-card", "remove"}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = !s.present;
       return !s.present || Unchanged(s);
     }},
    {"MakeCard", {"qomet-card", "create"}, false, {kUserPin}, [](const Seen& s, bool* whole) {
       *whole = s.tokens == 2;
       return Unchanged(s) && (s.tokens == 1 || s.tokens == 2);
     }},
};

class Crash : public ::testing::Test {
protected:
  void SetUp() override {
    jan_ = cards_.AddCard({"Jan", kUserPin, kSoPin, KeySpec{}});
    blank_ = cards_.AddBlankCard();
    template_ = cards_.Folder() + "/template";
    fs::create_directory(template_);
    for (const char* part : {"tokens", "state"}) {
      fs::copy(cards_.Folder() + "/" + part, template_ + "/" + part,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }

  // The cards as they were made: every kill starts from them.
  void Restore(bool uncopied = false) {
    for (const char* part : {"tokens", "state"}) {
      fs::remove_all(cards_.Folder() + "/" + part);
      fs::copy(template_ + "/" + part, cards_.Folder() + "/" + part,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::permissions(cards_.Folder() + "/" + part, fs::perms::owner_all, fs::perm_options::replace);
    }
    for (const auto& name : Names(cards_.StateFolder())) {
      if (uncopied && EndsWith(name, ".token")) fs::remove(cards_.StateFolder() + "/" + name);
    }
  }

  std::vector<std::string> Command(const Change& change) const {
    const Card& card = cards_.At(change.onBlank ? blank_ : jan_);
    if (change.args[1] == "create") {
      return {"env", "QOMET_CARD_PIN=5555", VirtualCard::CardToolPath(), "create", "--label", "Ola", "--key"};
    }
    if (change.args[0] == "qomet-card") return {VirtualCard::CardToolPath(), change.args[1], card.serial};
    std::vector<std::string> command = {QOMET_CARD_CHANGE_PATH, change.args[0], std::to_string(card.reader)};
    command.insert(command.end(), change.args.begin() + 1, change.args.end());
    return command;
  }

  VirtualCard cards_;
  int jan_ = 0, blank_ = 0;
  std::string template_;
};

class CrashAt : public Crash, public ::testing::WithParamInterface<Change> {};

TEST_P(CrashAt, EveryStepLeavesTheCardOldOrNew) {
  const Change& change = GetParam();
  const auto command = Command(change);
  const CK_SLOT_ID reader = cards_.At(change.onBlank ? blank_ : jan_).reader;
  bool whole = false;
  Restore(change.uncopied);
  const auto counts = Count(command, cards_.Folder() + "/calls.log");
  Seen made = Look(reader, change.pins);
  made.tokens = static_cast<int>(Names(cards_.Folder() + "/tokens").size());
  ASSERT_TRUE(change.check(made, &whole));
  ASSERT_TRUE(whole) << "the change itself does not work";
  int kills = 0, old = 0;
  for (const char* syscall : kSyscalls) {
    const int calls = counts.count(syscall) ? counts.at(syscall) : 0;
    for (int nth = 1; nth <= calls; ++nth) {
      Restore(change.uncopied);
      const std::string at = std::string(syscall) + " " + std::to_string(nth) + " of " + std::to_string(calls);
      ASSERT_EQ(128 + SIGKILL, KilledAt(command, syscall, nth)) << at;
      ++kills;
      Seen seen = Look(reader, change.pins);
      seen.tokens = static_cast<int>(Names(cards_.Folder() + "/tokens").size());
      EXPECT_TRUE(change.check(seen, &whole)) << change.name << " killed at " << at << ": pin \"" << seen.pin
                                               << "\", keys " << seen.privateKeys << "/" << seen.publicKeys
                                               << ", certificates " << seen.certificates;
      old += whole ? 0 : 1;
      const auto stray = StrayFiles(cards_);
      EXPECT_TRUE(stray.empty()) << change.name << " killed at " << at << ": " << stray.front();
      // A SoftHSM2 write during a PIN check comes after the try was counted.
      if (std::string(syscall) == "ftruncate" && (change.args[0] == "login" || change.args[0] == "wrong-login")) {
        EXPECT_TRUE(seen.flags & CKF_USER_PIN_COUNT_LOW) << change.name << " killed at " << at;
      }
    }
  }
  EXPECT_GT(kills, 0);
  RecordProperty("kills", kills);
  RecordProperty("old", old);
}

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Module, CrashAt, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes one after another on one card, each killed at a random moment.
TEST_F(Crash, RandomKillsNeverBreakTheCard) {
  const CK_SLOT_ID reader = cards_.At(jan_).reader;
  const std::vector<std::string> pins = {kUserPin, "4321"};
  std::mt19937 random(20270102);
  std::string pin = kUserPin;
  int keys = 1;
  int cutShort = 0;
  for (int kill = 0; kill < 300; ++kill) {
    const std::string other = pin == kUserPin ? "4321" : kUserPin;
    const std::vector<std::vector<std::string>> changes = {
        {"set-pin", pin, other}, {"generate", pin}, {"login", pin}, {keys > 1 ? "destroy" : "generate", pin}};
    std::vector<std::string> command = {QOMET_CARD_CHANGE_PATH, "", std::to_string(reader)};
    const auto& change = changes[static_cast<size_t>(kill) % changes.size()];
    command[1] = change[0];
    command.insert(command.end(), change.begin() + 1, change.end());
    const pid_t pid = Spawn(command);
    // The moment of the kill is the fault: anywhere in the run of a change.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    ::kill(pid, SIGKILL);
    cutShort += Wait(pid) == 128 + SIGKILL ? 1 : 0;
    const Seen seen = Look(reader, pins);
    ASSERT_TRUE(seen.present && !seen.pin.empty()) << "kill " << kill << " during " << change[0];
    // A key pair is made whole; it is destroyed in two calls, the private key first.
    ASSERT_LE(seen.privateKeys, seen.publicKeys) << "kill " << kill << " during " << change[0];
    ASSERT_TRUE(StrayFiles(cards_).empty()) << "kill " << kill << ": " << StrayFiles(cards_).front();
    pin = seen.pin;
    keys = seen.privateKeys;
  }
  RecordProperty("cutShort", cutShort);
}

// This process keeps what it knows of the card between its PIN checks
// (what the token file and its copy held). Another process's check killed
// at each of its writes in turn: this process's next check still counts
// the try cut short (when the backend had begun to check it) and finds the
// card whole.
TEST_F(Crash, AKillElsewhereCountsAtTheNextCheckOfAProcessThatKeptTheCard) {
  const CK_SLOT_ID reader = cards_.At(jan_).reader;
  const std::vector<std::string> login = {QOMET_CARD_CHANGE_PATH, "login", std::to_string(reader), kUserPin};
  const auto counts = Count(login, cards_.Folder() + "/calls.log");
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE session = m.Open(reader);
  ASSERT_EQ(CKR_OK, m.Login(session, kUserPin));
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  int kills = 0;
  for (const char* syscall : kSyscalls) {
    const int calls = counts.count(syscall) ? counts.at(syscall) : 0;
    for (int nth = 1; nth <= calls; ++nth) {
      const std::string at = std::string(syscall) + " " + std::to_string(nth) + " of " + std::to_string(calls);
      ASSERT_EQ(128 + SIGKILL, KilledAt(login, syscall, nth)) << at;
      ++kills;
      EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "9999")) << at;
      // SoftHSM2 writes the token's file once it has the PIN: the try cut off there counts.
      if (std::string(syscall) == "ftruncate") {
        EXPECT_TRUE(m.TokenFlags(reader) & CKF_USER_PIN_FINAL_TRY) << at;
      }
      ASSERT_EQ(CKR_OK, m.Login(session, kUserPin)) << at;
      EXPECT_EQ(1u, m.Find(session, {{CKA_CLASS, &privateClass, sizeof privateClass}}).size()) << at;
      EXPECT_EQ(0u, m.TokenFlags(reader) & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY)) << at;
    }
  }
  EXPECT_GT(kills, 0);
  const auto stray = StrayFiles(cards_);
  EXPECT_TRUE(stray.empty()) << stray.front();
}

// A process that kept what it knew of the card between two PIN checks is
// killed in its second check, after the PIN was changed meanwhile by
// another process through the module, or beside the module by a program
// on SoftHSM2 itself: the card comes back with the new PIN, not the old.
struct Meanwhile {
  const char* name;
  bool beside;
};

class KilledAfterAChange : public Crash, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(KilledAfterAChange, TheCardComesBackAsChanged) {
  const CK_SLOT_ID reader = cards_.At(jan_).reader;
  const std::string fresh = "4321";
  int in[2], out[2];
  ASSERT_EQ(0, ::pipe(in));
  ASSERT_EQ(0, ::pipe(out));
  // Killed at SoftHSM2's second rewrite of the token's file: in the second check.
  const std::vector<std::string> command = {"strace", "-f", "-qq", "-E", kNoLeakCheck, "-o", "/dev/null", "-e",
                                            "trace=ftruncate", "-e", "inject=ftruncate:signal=KILL:when=2",
                                            QOMET_CARD_CHANGE_PATH, "relogin", std::to_string(reader), kUserPin,
                                            fresh};
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string said;
  char c = 0;
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  ::close(out[0]);
  ASSERT_EQ("ready\n", said) << "the first check did not end";
  int status = 0;
  if (GetParam().beside) {
    const std::string output = RunCommand("pkcs11-tool --module /usr/lib/softhsm/libsofthsm2.so --token-label Jan "
                                          "--login --pin " + std::string(kUserPin) + " --change-pin --new-pin " +
                                          fresh + " 2>&1", &status);
    ASSERT_EQ(0, status) << output;
  } else {
    ASSERT_EQ(0, test::Run({QOMET_CARD_CHANGE_PATH, "set-pin", std::to_string(reader), kUserPin, fresh}));
  }
  ASSERT_EQ(1, ::write(in[1], "\n", 1));
  ::close(in[1]);
  ASSERT_EQ(128 + SIGKILL, Wait(pid)) << "the second check was not killed";
  const Seen seen = Look(reader, {fresh, kUserPin});
  EXPECT_EQ(fresh, seen.pin);
  EXPECT_TRUE(Unchanged(seen));
  EXPECT_TRUE(seen.flags & CKF_USER_PIN_COUNT_LOW) << "the try cut short is not counted";
  const auto stray = StrayFiles(cards_);
  EXPECT_TRUE(stray.empty()) << stray.front();
}

void PrintTo(const Meanwhile& m, std::ostream* out) { *out << m.name; }

INSTANTIATE_TEST_SUITE_P(Module, KilledAfterAChange,
                         ::testing::Values(Meanwhile{"ThroughTheModule", false}, Meanwhile{"BesideTheModule", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A right PIN on a card that comes out of the check as it went in syncs
// nothing and writes no record: the state keeps a synced copy of the token
// file, and the try is marked in the lock file, not counted in the record.
// A wrong PIN is counted in the record, synced, before it is answered.
TEST_F(Crash, ARightPinSyncsNothingAWrongOneIsSyncedFirst) {
  const std::string reader = std::to_string(cards_.At(jan_).reader);
  const std::string record = cards_.At(jan_).serial + ".card";
  const std::string log = cards_.Folder() + "/syncs.log";
  const std::string syscalls = "fsync,fdatasync,sync_file_range,syncfs,rename";
  for (int login = 0; login < 2; ++login) {
    const auto counts = Count({QOMET_CARD_CHANGE_PATH, "login", reader, kUserPin}, log, syscalls);
    EXPECT_TRUE(counts.empty()) << "login " << login << ": " << counts.begin()->first << " "
                                << counts.begin()->second << " times";
  }
  Count({QOMET_CARD_CHANGE_PATH, "wrong-login", reader, "9999"}, log, syscalls);
  std::ifstream in(log);
  std::string line;
  bool synced = false, saved = false;
  while (std::getline(in, line)) {
    synced = synced || line.find("fsync(") != std::string::npos;
    saved = saved || (line.find("rename(") != std::string::npos && line.find("/" + record + "\")") != std::string::npos);
    if (saved) break;
  }
  EXPECT_TRUE(synced && saved) << "the wrong try's record is not synced and saved";
  EXPECT_TRUE(Look(cards_.At(jan_).reader, {kUserPin}).flags & CKF_USER_PIN_COUNT_LOW);
}

// What a power loss can leave of SoftHSM2's rewrite of token.object in
// place, which it never syncs: the file empty, or only its head written.
struct TornFile {
  const char* name;
  off_t kept;  // bytes left of it
};

class PowerLoss : public Crash, public ::testing::WithParamInterface<TornFile> {};

TEST_P(PowerLoss, ATornTokenFileIsPutBackWhenTheModuleStarts) {
  const CK_SLOT_ID reader = cards_.At(jan_).reader;
  ASSERT_EQ(0, qomet::test::Run({QOMET_CARD_CHANGE_PATH, "login", std::to_string(reader), kUserPin}));
  int torn = 0;
  for (const auto& token : Names(cards_.Folder() + "/tokens")) {
    const std::string file = cards_.Folder() + "/tokens/" + token + "/token.object";
    if (::access(file.c_str(), F_OK) != 0) continue;
    ASSERT_EQ(0, ::truncate(file.c_str(), GetParam().kept));
    ++torn;
  }
  ASSERT_GT(torn, 0);
  const Seen seen = Look(reader, {kUserPin});
  EXPECT_EQ(kUserPin, seen.pin);
  EXPECT_TRUE(Unchanged(seen));
  EXPECT_FALSE(seen.flags & CKF_USER_PIN_COUNT_LOW);
  const auto stray = StrayFiles(cards_);
  EXPECT_TRUE(stray.empty()) << stray.front();
}

void PrintTo(const TornFile& t, std::ostream* out) { *out << t.name; }

INSTANTIATE_TEST_SUITE_P(Module, PowerLoss,
                         ::testing::Values(TornFile{"Emptied", 0}, TornFile{"CounterOnly", 8},
                                           TornFile{"HeadOnly", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qomet::test
