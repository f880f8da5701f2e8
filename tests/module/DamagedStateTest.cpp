// The module fails closed: a card whose state record is damaged or lost
// keeps its PIN locked, and the module will not keep card state in a folder
// that is not the user's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "host/CHostLog.h"
#include "module/Settings.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

const char kPin[] = "1111";

// A way to spoil a record file. The function gets the current text and returns the new one; an
// empty text leaves an empty file, which is a different case from no text at all. A plain function
// pointer is enough because the lambdas below capture nothing.
struct Damage {
  const char* name;
  // The record file's new text; none: the file is deleted.
  std::optional<std::string> (*text)(const std::string& record);
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

// Replaces what stands between "user_failures=" and the end of its line: with the value "7",
// "user_failures=3" becomes "user_failures=7" and the other lines stay as they are. On a last line
// without a line break, the replacement runs to the end of the text. A record without the key
// comes back unchanged.
std::string WithUserFailures(std::string record, const std::string& value) {
  const std::string key = "user_failures=";
  const auto at = record.find(key);
  if (at == std::string::npos) return record;
  const auto begin = at + key.size();
  return record.replace(begin, record.find('\n', begin) - begin, value);
}

// The counts are chosen to mislead a careless reader. A signed -1000 is below any limit,
// 4294967296 is 2 to the power of 32 and becomes 0 in 32 bits, 7 is more than the three failures
// that lock a card, and "3 or 0" starts with a valid number. None of them may reopen the card.
const Damage kDamages[] = {
    {"Emptied", [](const std::string&) -> std::optional<std::string> { return std::string(); }},
    {"Garbage", [](const std::string&) -> std::optional<std::string> { return std::string("\x01\xff{not a card}\n"); }},
    {"Deleted", [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
    {"NegativeCount", [](const std::string& r) -> std::optional<std::string> { return WithUserFailures(r, "-1000"); }},
    {"WrappingCount",
     [](const std::string& r) -> std::optional<std::string> { return WithUserFailures(r, "4294967296"); }},
    {"CountOverTheLimit", [](const std::string& r) -> std::optional<std::string> { return WithUserFailures(r, "7"); }},
    {"TextAfterTheCount",
     [](const std::string& r) -> std::optional<std::string> { return WithUserFailures(r, "3 or 0"); }},
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The members are initialised in this order, and the last two take the reader and the serial
// number from cards, so cards has to stay first.
class DamagedState : public ::testing::TestWithParam<Damage> {
protected:
  VirtualCard cards{{"Alpha", kPin}};
  CK_SLOT_ID reader = cards.At(0).reader;
  std::string record = cards.StateFolder() + "/" + cards.At(0).serial + ".card";

  // Three wrong PINs in a row lock the card, and the third attempt already reports the lock
  // instead of a wrong PIN.
  void LockTheCard(const LoadedModule& m, CK_SESSION_HANDLE session) {
    EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
    EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
    EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, "0000"));
  }
  void DamageTheRecord() {
    // The record is read only now, after the wrong logins, so the damage applies to the counts of
    // a card that is already locked.
    const auto text = GetParam().text(ReadAll(record));
    if (!text) {
      ASSERT_EQ(0, std::remove(record.c_str()));
      return;
    }
    // In place, as a faulty disk or an editor would leave it.
    std::ofstream(record, std::ios::binary | std::ios::trunc) << *text;
  }
};

// The test has two halves: a module that is running when the record is damaged, and one that
// starts afterwards. The inner block ends the first module before the second one is loaded, so the
// second has only the files to go by.
TEST_P(DamagedState, ALockedCardStaysLocked) {
  {
    LoadedModule m;
    ASSERT_TRUE(m.Ok());
    const CK_SESSION_HANDLE session = m.Open(reader);
    LockTheCard(m, session);
    DamageTheRecord();
    // The module had the record in memory: it reads the changed file.
    EXPECT_NE(CKR_OK, m.Login(session, kPin));
  }
  // A fresh start finds the card in its reader, locked, PUK and all.
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  // The flags are read without a session or login, as an application would see them first.
  EXPECT_TRUE(m.TokenFlags(reader) & CKF_USER_PIN_LOCKED);
  EXPECT_TRUE(m.TokenFlags(reader) & CKF_SO_PIN_LOCKED);
  const CK_SESSION_HANDLE session = m.Open(reader);
  // A session can still be opened, so even a card whose record was deleted has not vanished from
  // its reader.
  ASSERT_NE(0u, session);
  // The correct PIN has to be answered with "locked" and not merely fail. The second login offers
  // the same PIN as the PUK; here too the lock must be reported rather than a wrong value.
  EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, kPin));
  EXPECT_EQ(CKR_PIN_LOCKED, m.Login(session, kPin, CKU_SO));
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedState, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged record also locks a card that was not locked: its counts are unknown.
TEST(DamagedStateOfAnOpenCard, LocksIt) {
  VirtualCard cards({{"Alpha", kPin}});
  // The new text is a readable line but has no failure counts. No wrong PIN was entered before, so
  // the lock can only come from the damaged record.
  std::ofstream(cards.StateFolder() + "/" + cards.At(0).serial + ".card", std::ios::trunc) << "reader=1\n";
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  EXPECT_EQ(CKR_PIN_LOCKED, m.Login(m.Open(cards.At(0).reader), kPin));
}

// The module's start, and its log, with the state folder in the given state.
struct Start {
  CK_RV rv;
  std::string log;
};

// Starts the module once and returns its result with the error lines it logged. The log is cleared
// first so that messages of an earlier start cannot satisfy a check. The module is unloaded on
// return, which makes each call a fresh start.
Start StartModule() {
  CHostLog::Clear();
  LoadedModule m;
  Start start{m.InitResult(), {}};
  for (const auto& line : CHostLog::Lines()) {
    if (line.level == LOG_ERR) start.log += line.text + "\n";
  }
  return start;
}

TEST(StateFolder, MustBeTheUsersOwnAndClosedToOthers) {
  VirtualCard cards({{"Alpha", kPin}});
  const std::string folder = cards.StateFolder();
  // Each mode leaves the owner full access and differs only in the last two digits. 0701 is the
  // narrowest case: others may merely pass through the folder, and even that is refused.
  for (const mode_t mode : {0755, 0750, 0701, 0770}) {
    ASSERT_EQ(0, chmod(folder.c_str(), mode));
    const Start start = StartModule();
    EXPECT_EQ(CKR_GENERAL_ERROR, start.rv) << std::oct << mode;
    EXPECT_NE(std::string::npos,
              start.log.find("qomet-pkcs11: state folder " + folder + " is open to group or others"))
        << start.log;
    int status = 0;
    const std::string out = cards.RunTool({"list"}, &status);
    EXPECT_NE(0, status) << out;  // the card maker keeps the same rule
  }
  // The mode is put right first, so that in the next part the owner is the only thing wrong.
  ASSERT_EQ(0, chmod(folder.c_str(), 0700));
  // Only root may give a folder away, so this part is left out for ordinary users.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
    const Start start = StartModule();
    EXPECT_EQ(CKR_GENERAL_ERROR, start.rv);
    EXPECT_NE(std::string::npos, start.log.find("state folder " + folder + " belongs to user 65534")) << start.log;
    // The folder goes back to root, otherwise the successful start below could not happen.
    ASSERT_EQ(0, chown(folder.c_str(), 0, 0));
  }
  // The same folder is accepted once mode and owner are right, which shows that the refusals above
  // came from those alone.
  EXPECT_EQ(CKR_OK, StartModule().rv);
}

TEST(StateFolder, IsNeverGuessedUnderTmp) {
  VirtualCard cards;
  const std::string conf = cards.Folder() + "/softhsm-without-tokens.conf";
  std::ofstream(conf) << "log.level = ERROR\n";
  // The variables that can lead the module to a state folder. Each is removed or pointed at
  // something that names no folder, so that nothing is left to derive one from.
  const char* names[] = {"QOMET_PKCS11_STATE", "QOMET_PKCS11_CONF", "SOFTHSM2_CONF", "HOME"};
  // The values are copied because setenv may invalidate the pointers getenv returned. The optional
  // keeps a variable that was not set apart from one that was set but empty.
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  unsetenv("QOMET_PKCS11_STATE");
  // No file of this name is written here, so the test does not pick up settings from the machine
  // it runs on.
  setenv("QOMET_PKCS11_CONF", (cards.Folder() + "/none.conf").c_str(), 1);
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  unsetenv("HOME");
  EXPECT_EQ("", qmodule::Settings::Load().stateFolder);
  const Start start = StartModule();
  EXPECT_EQ(CKR_GENERAL_ERROR, start.rv);
  EXPECT_NE(std::string::npos, start.log.find("qomet-pkcs11: no state folder")) << start.log;
  // With HOME alone set again, the folder is derived from it, so a home directory is sufficient.
  setenv("HOME", cards.Folder().c_str(), 1);
  EXPECT_EQ(cards.Folder() + "/.local/state/qomet-pkcs11", qmodule::Settings::Load().stateFolder);
  // The environment belongs to the whole process, so later tests would otherwise run with these
  // settings. Variables that were unset before are removed again rather than set to an empty
  // value.
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace qomet::test
