// The module's settings, its state folder, and qomet-card on tokens made by
// other means.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "module/CardStore.h"
#include "module/Settings.h"
#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

// Sets environment variables for one test and restores them afterwards.
class Environment {
public:
  // A null value unsets the variable. The old value is copied before the change, because setenv
  // may invalidate the pointer that getenv returned. An empty optional means that the variable was
  // not set, which is not the same as set to an empty string.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    // Undone from the last change to the first, so that a name set twice gets its first value
    // back. With A in place, setting B and then C saves A and B; going backwards restores B and
    // then A, while going forwards would end at B.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Settings, TheStateLivesBesideSoftHsmsTokenFolderUnlessSetOtherwise) {
  VirtualCard cards;
  Environment env;
  // Both variables are cleared first, as a value already in the environment would hide the
  // defaults and the file tested below.
  env.Set("QOMET_PKCS11_STATE", nullptr);
  env.Set("QOMET_PKCS11_BACKEND", nullptr);
  // Names a file that is not written here, so both settings have to come from the defaults.
  env.Set("QOMET_PKCS11_CONF", (cards.Folder() + "/none.conf").c_str());
  auto s = qmodule::Settings::Load();
  EXPECT_EQ(cards.Folder() + "/qomet-state", s.stateFolder);
  EXPECT_EQ("/usr/lib/softhsm/libsofthsm2.so", s.backend);

  const std::string conf = cards.Folder() + "/qomet.conf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Load reads it. The text tries a comment line, spaces around the equals sign and a comment
  // after a value: the state has to come out as /var/lib/cards, without the blanks before the #.
  std::ofstream(conf) << "# module settings\nbackend = /opt/vendor/pkcs11.so\nstate = /var/lib/cards  # here\n";
  env.Set("QOMET_PKCS11_CONF", conf.c_str());
  s = qmodule::Settings::Load();
  EXPECT_EQ("/opt/vendor/pkcs11.so", s.backend);
  EXPECT_EQ("/var/lib/cards", s.stateFolder);

  // The file is still named by QOMET_PKCS11_CONF, so this shows that the environment wins over it.
  env.Set("QOMET_PKCS11_BACKEND", "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");
  env.Set("QOMET_PKCS11_STATE", "/tmp/elsewhere");
  s = qmodule::Settings::Load();
  EXPECT_EQ("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", s.backend);
  EXPECT_EQ("/tmp/elsewhere", s.stateFolder);
}

TEST(CardStore, WritesRecordsWholeAndOnlyUnderPlainNames) {
  VirtualCard cards;
  qmodule::CardStore store(cards.Folder() + "/store");
  qmodule::CardRecord record;
  record.id = "a1b2c3";
  record.reader = 7;
  record.inserted = false;
  record.insertions = 3;
  record.userFailures = 2;
  record.soFailures = 1;
  ASSERT_TRUE(store.Save(record));
  auto back = store.Load("a1b2c3");
  ASSERT_TRUE(back);
  EXPECT_EQ(7u, back->reader);
  EXPECT_FALSE(back->inserted);
  EXPECT_EQ(3u, back->insertions);
  EXPECT_EQ(2, back->userFailures);
  EXPECT_EQ(1, back->soFailures);
  // One past the highest reader on record, 7 + 1, and not the number of records. The card counts
  // although it is not inserted.
  EXPECT_EQ(8u, store.NextReader());

  // Ids become file names, so a path separator, a dot, a space and an empty id are all refused, by
  // Load as well as by Save.
  for (const char* bad : {"../x", "a/b", "", "dot.name", "sp ace"}) {
    record.id = bad;
    EXPECT_FALSE(store.Save(record)) << bad;
    EXPECT_FALSE(store.Load(bad)) << bad;
  }
  // Nothing but the record (and no temporary file) is left in the folder.
  DIR* dir = opendir(store.Folder().c_str());
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  EXPECT_EQ(std::vector<std::string>{"a1b2c3.card"}, names);
  struct stat st {};
  ASSERT_EQ(0, stat(store.Folder().c_str(), &st));
  // The mask leaves only the permission bits: the owner has full access, group and others have
  // none.
  EXPECT_EQ(0700u, st.st_mode & 0777);

  ASSERT_TRUE(store.SaveAttestationKey("a1b2c3", "secret"));
  // Rename takes the attestation key along with the record: the old id no longer loads, and the
  // key is found under the new one.
  ASSERT_TRUE(store.Rename("a1b2c3", "d4e5f6"));
  EXPECT_FALSE(store.Load("a1b2c3"));
  EXPECT_EQ("secret", store.LoadAttestationKey("d4e5f6").value_or(""));
}

// A record saved by `store`, as each case starts from.
qmodule::CardRecord SavedRecord(const qmodule::CardStore& store) {
  qmodule::CardRecord record;
  record.id = "a1b2c3";
  record.reader = 1;
  record.insertions = 2;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(store.Save(record));
  return record;
}

// Another store moves the record away and `replacement`, written aside,
// in under its name.
void MoveAnotherIn(const qmodule::CardStore& other, qmodule::CardRecord replacement) {
  // Kept aside because replacement.id is overwritten below, before the last rename needs the name.
  const std::string id = replacement.id;
  ASSERT_TRUE(other.Rename(id, "f0f0f0"));
  // Saved under a third name so that the file arrives at id by a rename and is never written
  // there. That sets this case apart from a plain Save over the old record.
  replacement.id = "e1e1e1";
  ASSERT_TRUE(other.Save(replacement));
  ASSERT_TRUE(other.Rename("e1e1e1", id));
}

// Another process's store changes a record that this one has read and keeps:
// the next Load sees it, however the file went.
TEST(CardStore, ARecordChangedElsewhereIsSeenByTheNextLoad) {
  VirtualCard cards;
  const std::string folder = cards.Folder() + "/store";
  struct Case {
    const char* name;
    // Takes the record by value, so a case can alter its copy and leave the one in the loop as it
    // was.
    std::function<void(const qmodule::CardStore&, qmodule::CardRecord)> change;
    std::optional<unsigned long> insertions;  // of the record then loaded; none: no record
  };
  const std::vector<Case> cases = {
      {"saved anew", [](const qmodule::CardStore& other, qmodule::CardRecord r) {
         r.insertions = 5;
         ASSERT_TRUE(other.Save(r));
       }, 5},
      {"renamed away", [](const qmodule::CardStore& other, const qmodule::CardRecord& r) {
         ASSERT_TRUE(other.Rename(r.id, "f0f0f0"));
       }, std::nullopt},
      {"renamed away and another moved in", [](const qmodule::CardStore& other, qmodule::CardRecord r) {
         r.insertions = 9;
         MoveAnotherIn(other, r);
       }, 9},
      {"removed", [&folder](const qmodule::CardStore&, const qmodule::CardRecord& r) {
         ASSERT_EQ(0, ::unlink((folder + "/" + r.id + ".card").c_str()));
       }, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder; otherwise records left by the one before, such as
    // f0f0f0, would still be there.
    std::filesystem::remove_all(folder);
    const qmodule::CardStore store(folder);
    // Two stores on one folder stand for two processes: they share the files but not what each has
    // in memory.
    const qmodule::CardStore other(folder);
    const qmodule::CardRecord record = SavedRecord(store);
    ASSERT_EQ(2u, store.Load("a1b2c3").value_or(qmodule::CardRecord{}).insertions) << c.name;
    // Loaded a second time so that whatever the store keeps from the first read is in use before
    // the change.
    ASSERT_EQ(2u, store.Load("a1b2c3").value_or(qmodule::CardRecord{}).insertions) << c.name;
    c.change(other, record);
    const auto loaded = store.Load("a1b2c3");
    // Whether there is a record is compared first, so that c.insertions is dereferenced below only
    // when it holds a value.
    ASSERT_EQ(c.insertions.has_value(), loaded.has_value()) << c.name;
    if (loaded) {
      EXPECT_EQ(*c.insertions, loaded->insertions) << c.name;
    }
  }
}

// A PIN try reads the record under the lock (Reread) as its file holds it,
// whatever this store read under the lock before and however another
// process's store wrote it since.
TEST(CardStore, APinTryReadsTheRecordAsAnotherProcessWroteItSince) {
  VirtualCard cards;
  const std::string folder = cards.Folder() + "/store";
  struct Case {
    const char* name;
    std::function<void(const qmodule::CardStore&, qmodule::CardRecord)> change;
    int userFailures;  // of the record then read
  };
  const std::vector<Case> cases = {
      {"counted", [](const qmodule::CardStore& other, qmodule::CardRecord r) {
         r.userFailures = 2;
         ASSERT_TRUE(other.Save(r));
       }, 2},
      {"renamed away and another moved in", [](const qmodule::CardStore& other, qmodule::CardRecord r) {
         r.userFailures = 1;
         MoveAnotherIn(other, r);
       }, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    const qmodule::CardStore store(folder);
    const qmodule::CardStore other(folder);
    const qmodule::CardRecord record = SavedRecord(store);
    // Two looks, each under a lock of its own that is released at the end of the round. The store
    // has thus read the record under the lock before, and no longer holds the lock when the other
    // store makes its change.
    for (int look = 0; look < 2; ++look) {
      const qmodule::CardStore::Lock lock(store);
      ASSERT_TRUE(lock.Held()) << c.name;
      ASSERT_EQ(0, store.Reread("a1b2c3").value_or(qmodule::CardRecord{}).userFailures) << c.name;
    }
    c.change(other, record);
    // The lock is taken anew after the change, as a PIN try would do. Reread has to give the count
    // now in the file, 2 or 1, and not the 0 seen in the rounds above.
    const qmodule::CardStore::Lock lock(store);
    ASSERT_TRUE(lock.Held()) << c.name;
    const auto read = store.Reread("a1b2c3");
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(c.userFailures, read->userFailures) << c.name;
  }
}

TEST(CardTool, AdoptsATokenMadeBySoftHsmsOwnTool) {
  VirtualCard cards;
  int status = 0;
  // The token is made without the module or qomet-card, so it starts without an attestation key.
  std::string out = RunCommand("softhsm2-util --init-token --free --label Charlie --so-pin 12345678 --pin 3333", &status);
  ASSERT_EQ(0, status) << out;
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const auto present = m.Slots(true);
  ASSERT_EQ(1u, present.size());
  const CK_SESSION_HANDLE session = m.Open(present[0]);
  ASSERT_EQ(CKR_OK, m.Login(session, "3333"));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_EQ(CKR_OK, GenerateKeyPair(m, session, &publicKey, &privateKey));
  unsigned char signature[128];
  EXPECT_NE(CKR_OK, m.SignKey()(session, publicKey, signature));  // no attestation key yet

  CK_TOKEN_INFO info{};
  ASSERT_EQ(CKR_OK, m->C_GetTokenInfo(present[0], &info));
  // The serial number is a fixed field of 16 characters, padded with blanks and without a
  // terminating zero, hence the explicit length. If there is no blank, find gives npos and the
  // next line keeps all 16.
  std::string serial(reinterpret_cast<char*>(info.serialNumber), 16);
  serial = serial.substr(0, serial.find(' '));
  out = cards.RunTool({"make-attestation", serial}, &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("reader=" + std::to_string(present[0]))) << out;
  // The same session that was refused above now succeeds: the loaded module picks up the new key
  // without being restarted.
  ASSERT_EQ(CKR_OK, m.SignKey()(session, publicKey, signature));
  EXPECT_TRUE(VerifyAttestation(cards.RunTool({"attest", serial}), m.Attribute(session, publicKey, CKA_MODULUS),
                                signature, 128));
}

TEST(CardTool, ListsCardsAndRefusesWhatItCannotDo) {
  VirtualCard cards({{"Alpha", "1111"}});
  int status = 0;
  const std::string out = cards.RunTool({"list"}, &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("reader 1: " + cards.At(0).serial + " inserted")) << out;
  cards.RunTool({"remove", "nosuchcard"}, &status);
  EXPECT_NE(0, status);
  // An id shaped like a path must fail as well, not lead out of the state folder.
  cards.RunTool({"attest", "../etc"}, &status);
  EXPECT_NE(0, status);
  cards.RunTool({"create", "--pin", "1234", "--label", "X"}, &status);
  EXPECT_NE(0, status);  // PINs are not taken from the command line
}

}  // namespace
}  // namespace qomet::test
