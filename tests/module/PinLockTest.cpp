// PIN retry counters as a card keeps them: three wrong PINs in a row lock,
// a right one resets, the lock holds across processes; the same for the SO
// PIN (the PUK). And a second login verifies the PIN again.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

struct PinKind {
  const char* name;
  CK_USER_TYPE user;
  CK_FLAGS countLow, finalTry, locked;
};

void PrintTo(const PinKind& kind, std::ostream* out) { *out << kind.name; }

const PinKind kPins[] = {
    {"User", CKU_USER, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED},
    {"SecurityOfficer", CKU_SO, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED},
};

const char kPinLockUserPin[] = "1111";
const char kPinLockSoPin[] = "87654321";

std::string RightPin(const PinKind& kind) { return kind.user == CKU_USER ? kPinLockUserPin : kPinLockSoPin; }

class PinLock : public ::testing::TestWithParam<PinKind> {
protected:
  VirtualCard cards{{"Alpha", kPinLockUserPin, kPinLockSoPin, KeySpec{}}};
  CK_SLOT_ID reader = cards.At(0).reader;
  CK_FLAGS PinState(const LoadedModule& m) const {
    const PinKind& k = GetParam();
    return m.TokenFlags(reader) & (k.countLow | k.finalTry | k.locked);
  }
};

TEST_P(PinLock, ThreeWrongPinsInARowLockItForGood) {
  const PinKind& k = GetParam();
  {
    LoadedModule m;
    ASSERT_TRUE(m.Ok());
    const CK_SESSION_HANDLE session = m.Open(reader);
    EXPECT_EQ(0u, PinState(m));
    EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
    EXPECT_EQ(k.countLow, PinState(m));
    EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
    EXPECT_EQ(k.countLow | k.finalTry, PinState(m));
    EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, "0000", k.user));
    EXPECT_EQ(k.locked, PinState(m));
    EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, RightPin(k), k.user));
  }
  // Another start of the module, and another process, find it locked.
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  EXPECT_EQ(k.locked, PinState(m));
  EXPECT_EQ(CKR_PIN_LOCKED, m.Login(m.Open(reader), RightPin(k), k.user));
  int status = 0;
  const std::string out = RunCommand(VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " + VirtualCard::ModulePath() + " --slot " +
                                  std::to_string(reader) + (k.user == CKU_SO ? " --login --login-type so --so-pin " : " --login --pin ") +
                                  RightPin(k) + " --list-objects",
                              &status);
  EXPECT_NE(0, status);
  EXPECT_NE(std::string::npos, out.find("CKR_PIN_LOCKED")) << out;
}

TEST_P(PinLock, ARightPinResetsTheCount) {
  const PinKind& k = GetParam();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE session = m.Open(reader);
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
  EXPECT_EQ(CKR_OK, m.Login(session, RightPin(k), k.user));
  EXPECT_EQ(0u, PinState(m));
  ASSERT_EQ(CKR_OK, m->C_Logout(session));
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000", k.user));
  EXPECT_EQ(CKR_OK, m.Login(session, RightPin(k), k.user));
}

TEST_P(PinLock, AWrongOldPinInSetPinCounts) {
  const PinKind& k = GetParam();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE session = m.Open(reader);
  if (k.user == CKU_SO) {
    ASSERT_EQ(CKR_OK, m.Login(session, kPinLockSoPin, CKU_SO));
  }
  std::string wrong = "0000", fresh = "24682468";
  auto pin = [](std::string& s) { return reinterpret_cast<CK_UTF8CHAR_PTR>(s.data()); };
  EXPECT_EQ(CKR_PIN_INCORRECT, m->C_SetPIN(session, pin(wrong), 4, pin(fresh), fresh.size()));
  EXPECT_EQ(k.countLow, PinState(m));
  std::string right = RightPin(k);
  EXPECT_EQ(CKR_OK, m->C_SetPIN(session, pin(right), right.size(), pin(fresh), fresh.size()));
  EXPECT_EQ(0u, PinState(m));
}

INSTANTIATE_TEST_SUITE_P(Pins, PinLock, ::testing::ValuesIn(kPins),
                         [](const auto& info) { return std::string(info.param.name); });

// What one process got from its try: the step it reached and that step's answer.
struct Try {
  char step;  // 'I' C_Initialize, 'O' C_OpenSession, 'L' C_Login
  CK_RV rv;
};

std::ostream& operator<<(std::ostream& out, const Try& t) {
  return out << t.step << ":0x" << std::hex << t.rv << std::dec;
}

Try TryWrongPin(CK_SLOT_ID reader) {
  LoadedModule m;
  if (!m.Ok()) return {'I', m.InitResult()};
  CK_SESSION_HANDLE session = 0;
  const CK_RV opened = m->C_OpenSession(reader, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
  if (opened != CKR_OK) return {'O', opened};
  return {'L', m.Login(session, "0000")};
}

// Processes trying wrong PINs at the same moment get no more tries between
// them, and each gets a definite answer.
TEST(PinLockAcrossProcesses, ParallelTriesStopAtTheLimit) {
  VirtualCard cards({{"Alpha", kPinLockUserPin}});
  const CK_SLOT_ID reader = cards.At(0).reader;
  constexpr int kProcesses = 6;
  int answers[2];
  ASSERT_EQ(0, pipe(answers));
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(answers[0]);
      const Try t = TryWrongPin(reader);
      const bool sent = write(answers[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
      _exit(sent ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(answers[1]);
  std::vector<Try> tries;
  Try t{};
  while (read(answers[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t)) tries.push_back(t);
  close(answers[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(static_cast<size_t>(kProcesses), tries.size());
  int incorrect = 0, locked = 0;
  std::ostringstream all;
  for (const Try& each : tries) {
    incorrect += each.step == 'L' && each.rv == CKR_PIN_INCORRECT;
    locked += each.step == 'L' && each.rv == CKR_PIN_LOCKED;
    all << each << " ";
  }
  EXPECT_EQ(2, incorrect) << all.str();
  EXPECT_EQ(kProcesses - 2, locked) << all.str();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  EXPECT_TRUE(m.TokenFlags(reader) & CKF_USER_PIN_LOCKED);
}

// Each PIN try in another process rewrites the token's file; this process
// finds the card in its reader all the while, every time it looks.
TEST(PinLockAcrossProcesses, TriesElsewhereNeverHideTheCard) {
  VirtualCard cards({{"Alpha", kPinLockUserPin}});
  const CK_SLOT_ID reader = cards.At(0).reader;
  int go[2], finished[2];
  ASSERT_EQ(0, pipe(go));
  ASSERT_EQ(0, pipe(finished));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(go[1]);
    close(finished[0]);
    bool ok = false;
    {
      LoadedModule m;
      const CK_SESSION_HANDLE session = m.Ok() ? m.Open(reader) : 0;
      char start = 0;
      ok = session != 0 && read(go[0], &start, 1) == 0;
      // A wrong PIN and the right one: counted and reset, never locked.
      for (int i = 0; ok && i < 60; ++i) {
        ok = m.Login(session, "0000") == CKR_PIN_INCORRECT && m.Login(session, kPinLockUserPin) == CKR_OK;
      }
    }
    _exit(ok ? 0 : 1);
  }
  close(go[0]);
  close(finished[1]);
  LoadedModule m;
  close(go[1]);  // the child starts trying once this process has the module running
  ASSERT_TRUE(m.Ok());
  int looks = 0;
  std::ostringstream failures;
  pollfd child{finished[0], POLLIN, 0};
  do {
    ++looks;
    CK_TOKEN_INFO info{};
    if (const CK_RV rv = m->C_GetTokenInfo(reader, &info); rv != CKR_OK) failures << "T:0x" << std::hex << rv << " ";
    CK_SESSION_HANDLE session = 0;
    const CK_RV opened = m->C_OpenSession(reader, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (opened == CKR_OK) {
      m->C_CloseSession(session);
    } else {
      failures << "O:0x" << std::hex << opened << " ";
    }
  } while (poll(&child, 1, 0) == 0);
  close(finished[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("", failures.str()) << "in " << looks << " looks";
}

TEST(PinUnlock, ThePukSettingANewUserPinUnlocksIt) {
  VirtualCard cards({{"Alpha", kPinLockUserPin, kPinLockSoPin}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_SESSION_HANDLE session = m.Open(reader);
  for (int i = 0; i < 3; ++i) m.Login(session, "0000");
  ASSERT_TRUE(m.TokenFlags(reader) & CKF_USER_PIN_LOCKED);
  ASSERT_EQ(CKR_OK, m.Login(session, kPinLockSoPin, CKU_SO));
  std::string fresh = "9999";
  ASSERT_EQ(CKR_OK, m->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(fresh.data()), fresh.size()));
  ASSERT_EQ(CKR_OK, m->C_Logout(session));
  EXPECT_FALSE(m.TokenFlags(reader) & CKF_USER_PIN_LOCKED);
  EXPECT_EQ(CKR_OK, m.Login(session, fresh));
}

// The plug-in logs in before every signature on the session it keeps open.
TEST(Relogin, ASecondLoginVerifiesThePinAgain) {
  VirtualCard cards({{"Alpha", kPinLockUserPin, "", KeySpec{}}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_SESSION_HANDLE session = m.Open(reader);
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  ASSERT_EQ(CKR_OK, m.Login(session, kPinLockUserPin));
  EXPECT_EQ(CKR_OK, m.Login(session, kPinLockUserPin));
  EXPECT_EQ(1u, m.Find(session, {{CKA_CLASS, &privateClass, sizeof privateClass}}).size());

  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
  EXPECT_TRUE(m.TokenFlags(reader) & CKF_USER_PIN_COUNT_LOW);
  // A wrong PIN leaves no signing session behind.
  CK_SESSION_INFO info{};
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(session, &info));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, info.state);
  EXPECT_TRUE(m.Find(session, {{CKA_CLASS, &privateClass, sizeof privateClass}}).empty());

  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
  EXPECT_EQ(CKR_OK, m.Login(session, kPinLockUserPin));
  EXPECT_EQ(CKR_OK, m.Login(session, kPinLockUserPin));
  EXPECT_FALSE(m.TokenFlags(reader) & CKF_USER_PIN_COUNT_LOW);
}

TEST(CardState, HoldsNoPinAndKeepsTheAttestationKeyPrivate) {
  VirtualCard cards({{"Alpha", "73519264", "46291537", KeySpec{}}});
  {
    LoadedModule m;
    ASSERT_TRUE(m.Ok());
    const CK_SESSION_HANDLE session = m.Open(cards.At(0).reader);
    m.Login(session, "73519265");
    m.Login(session, "73519264");
    m.Login(session, "46291537", CKU_SO);
  }
  DIR* dir = opendir(cards.StateFolder().c_str());
  ASSERT_NE(nullptr, dir);
  int attestationKeys = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = cards.StateFolder() + "/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(std::string::npos, text.str().find("7351926")) << name;
    EXPECT_EQ(std::string::npos, text.str().find("4629153")) << name;
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".attest") == 0) ++attestationKeys;
  }
  closedir(dir);
  EXPECT_EQ(1, attestationKeys);
}

}  // namespace
// The module keeps a card's state in memory between calls; a try made by
// another process meanwhile still counts here, and this process's tries
// count there.
TEST(PinLockAcrossProcesses, TriesOfAnotherProcessCountWhileTheStateIsKept) {
  VirtualCard cards({{"Alpha", kPinLockUserPin}});
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_FLAGS counts = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE session = m.Open(reader);
  ASSERT_EQ(CKR_OK, m.Login(session, kPinLockUserPin));
  EXPECT_EQ(0u, m.TokenFlags(reader) & counts);
  auto elsewhere = [&](const std::string& pin) {
    int status = 0;
    const std::string out = RunCommand(VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " +
                                           VirtualCard::ModulePath() + " --slot " + std::to_string(reader) +
                                           " --login --pin " + pin + " --list-objects 2>&1",
                                       &status);
    return out;
  };
  EXPECT_NE(std::string::npos, elsewhere("0000").find("CKR_PIN_INCORRECT"));
  EXPECT_EQ(CKF_USER_PIN_COUNT_LOW, m.TokenFlags(reader) & counts);
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
  EXPECT_EQ(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, m.TokenFlags(reader) & counts);
  EXPECT_NE(std::string::npos, elsewhere("0000").find("CKR_PIN_LOCKED"));
  EXPECT_EQ(CKF_USER_PIN_LOCKED, m.TokenFlags(reader) & counts);
  EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, kPinLockUserPin));
}

}  // namespace qomet::test
