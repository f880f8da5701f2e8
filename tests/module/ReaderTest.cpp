// Readers and cards: every card in a reader of its own, the spare backend slot
// an empty reader, cards pulled out and pushed back, slot IDs that stay.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

// A failing call counts as no token too, so a false answer alone does not tell an empty reader
// from an unknown slot ID.
bool HasToken(const LoadedModule& m, CK_SLOT_ID slot) {
  CK_SLOT_INFO info{};
  return m->C_GetSlotInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_PRESENT);
}

// The label field is 32 bytes padded with blanks and has no terminating null, so its length is
// given explicitly. For "Alpha" the last non-blank is at index 4 and 5 characters are kept. In an
// all-blank label the search gives npos, and npos + 1 wraps to 0, so the result is empty. "?"
// stands for a failed call.
std::string Label(const LoadedModule& m, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  if (m->C_GetTokenInfo(slot, &info) != CKR_OK) return "?";
  std::string label(reinterpret_cast<char*>(info.label), sizeof info.label);
  return label.substr(0, label.find_last_not_of(' ') + 1);
}

TEST(ModuleExports, TheFileIsNamedAndExportsWhatThePlugInLooksUp) {
  const std::string path = VirtualCard::ModulePath();
  EXPECT_EQ("libpkcs11.dylib", path.substr(path.rfind('/') + 1));
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  ASSERT_NE(nullptr, handle);
  EXPECT_NE(nullptr, dlsym(handle, "C_GetFunctionList"));
  EXPECT_NE(nullptr, dlsym(handle, "object_SignKey"));
  EXPECT_EQ(nullptr, dlsym(handle, "_ZN7qmodule6Module8InstanceEv"));  // internals stay inside
  dlclose(handle);
}

TEST(Readers, EachCardHasItsReaderAndTheSpareSlotIsAnEmptyReader) {
  VirtualCard cards({{"Alpha", "1111"}, {"Bravo", "2222"}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const auto all = m.Slots(false);
  const auto present = m.Slots(true);
  // Two cards and the spare slot make three readers.
  ASSERT_EQ(3u, all.size());
  // Comparing whole vectors also fixes the order: the readers are listed in the order in which the
  // cards were made.
  EXPECT_EQ((std::vector<CK_SLOT_ID>{cards.At(0).reader, cards.At(1).reader}), present);
  EXPECT_EQ("Alpha", Label(m, cards.At(0).reader));
  EXPECT_EQ("Bravo", Label(m, cards.At(1).reader));

  // Relies on the empty reader being listed after those that hold cards.
  const CK_SLOT_ID empty = all.back();
  EXPECT_FALSE(HasToken(m, empty));
  CK_TOKEN_INFO info{};
  EXPECT_EQ(CKR_TOKEN_NOT_PRESENT, m->C_GetTokenInfo(empty, &info));
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(CKR_TOKEN_NOT_PRESENT, m->C_OpenSession(empty, CKF_SERIAL_SESSION, nullptr, nullptr, &session));

  CK_SLOT_INFO slot{};
  ASSERT_EQ(CKR_OK, m->C_GetSlotInfo(cards.At(0).reader, &slot));
  EXPECT_TRUE(slot.flags & CKF_REMOVABLE_DEVICE);
  // Compares just the 20 characters of the name, leaving out the number and padding that follow it
  // in the field.
  EXPECT_EQ(0, std::memcmp(slot.slotDescription, "Qomet Virtual Reader", 20));
  EXPECT_EQ(CKR_SLOT_ID_INVALID, m->C_GetSlotInfo(999, &slot));
}

TEST(Readers, SlotIdsStayAcrossFinalizeAndReload) {
  VirtualCard cards({{"Alpha", "1111"}, {"Bravo", "2222"}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const auto before = m.Slots(true);
  ASSERT_EQ(CKR_OK, m.Reload());
  // The same IDs in the same order, because a caller may keep a slot ID from before the reload and
  // open it afterwards.
  EXPECT_EQ(before, m.Slots(true));
  // The plug-in lists, then reloads the module, then opens on the listed slot.
  const CK_SESSION_HANDLE session = m.Open(before[1]);
  ASSERT_NE(0u, session);
  EXPECT_EQ(CKR_OK, m.Login(session, "2222"));
  CK_SESSION_INFO info{};
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(session, &info));
  EXPECT_EQ(before[1], info.slotID);
  // This state shows two things at once: the session is a read-write one, and the login took
  // effect on it.
  EXPECT_EQ(CKS_RW_USER_FUNCTIONS, info.state);
}

// SoftHSM2 reads its token folder when it starts; the plug-in starts the
// module afresh for every card operation.
TEST(Readers, ACardMadeWhileTheModuleRunsAppearsAfterTheNextInitialize) {
  VirtualCard cards({{"Alpha", "1111"}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  EXPECT_EQ(1u, m.Slots(true).size());
  cards.AddCard({"Bravo", "2222"});
  ASSERT_EQ(CKR_OK, m.Reload());
  const auto present = m.Slots(true);
  ASSERT_EQ(2u, present.size());
  EXPECT_EQ("Bravo", Label(m, cards.At(1).reader));
}

// Follows one session through removal and reinsertion. The reader keeps its slot ID throughout,
// while the session is lost for good and a new one has to be opened and logged in.
TEST(Readers, ARemovedCardLeavesAnEmptyReaderAndEndsItsSessions) {
  VirtualCard cards({{"Alpha", "1111", "", KeySpec{}}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_SESSION_HANDLE session = m.Open(reader);
  ASSERT_NE(0u, session);
  ASSERT_EQ(CKR_OK, m.Login(session, "1111"));

  cards.Remove(0);
  EXPECT_FALSE(HasToken(m, reader));
  EXPECT_TRUE(m.Slots(true).empty());
  EXPECT_EQ(2u, m.Slots(false).size());  // the reader stays, beside the empty spare one
  CK_TOKEN_INFO token{};
  EXPECT_EQ(CKR_TOKEN_NOT_PRESENT, m->C_GetTokenInfo(reader, &token));
  CK_SESSION_INFO info{};
  // The answer is that the device was removed, not that the handle is invalid: the module still
  // knows the handle until the caller closes it.
  EXPECT_EQ(CKR_DEVICE_REMOVED, m->C_GetSessionInfo(session, &info));
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  // Key handle 1 was not obtained from a search. The removal has to be reported whatever key is
  // named.
  EXPECT_EQ(CKR_DEVICE_REMOVED, m->C_SignInit(session, &mechanism, 1));
  EXPECT_EQ(CKR_DEVICE_REMOVED, m.Login(session, "1111"));

  cards.Insert(0);
  EXPECT_TRUE(HasToken(m, reader));
  // Pushed back in, the card starts afresh: the old session stays gone.
  EXPECT_EQ(CKR_DEVICE_REMOVED, m->C_GetSessionInfo(session, &info));
  // Closing a session whose card was pulled still succeeds, so a caller can clean up in the usual
  // way.
  EXPECT_EQ(CKR_OK, m->C_CloseSession(session));
  const CK_SESSION_HANDLE fresh = m.Open(reader);
  ASSERT_NE(0u, fresh);
  EXPECT_EQ(CKR_OK, m.Login(fresh, "1111"));
  CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
  // The private key is still there after the round trip: removal ends sessions but leaves the
  // card's objects alone.
  EXPECT_EQ(1u, m.Find(fresh, {{CKA_CLASS, &privateKey, sizeof privateKey}}).size());
}

TEST(Readers, TheBlankCardCanBePulledOutOfItsReaderToo) {
  VirtualCard cards;
  const int blank = cards.AddBlankCard();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(blank).reader;
  // One reader in all: the blank card sits in the spare slot, so no empty reader is listed beside
  // it.
  EXPECT_EQ(std::vector<CK_SLOT_ID>{reader}, m.Slots(false));
  cards.Remove(blank);
  EXPECT_EQ(std::vector<CK_SLOT_ID>{reader}, m.Slots(false));
  EXPECT_FALSE(HasToken(m, reader));
  // The label passed is 32 blanks because the call takes a label of fixed length with no
  // terminating null. The casts are needed since the interface takes pointers to non-const
  // characters.
  EXPECT_EQ(CKR_TOKEN_NOT_PRESENT,
            m->C_InitToken(reader, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4,
                           reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("                                "))));
  cards.Insert(blank);
  EXPECT_TRUE(HasToken(m, reader));
}

TEST(Readers, CallsBeforeInitializeAndASecondInitializeAreRefused) {
  VirtualCard cards({{"Alpha", "1111"}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  // The refused second call leaves the first initialization in force, which is why the C_Finalize
  // after it succeeds.
  EXPECT_EQ(CKR_CRYPTOKI_ALREADY_INITIALIZED, m->C_Initialize(nullptr));
  ASSERT_EQ(CKR_OK, m->C_Finalize(nullptr));
  CK_ULONG count = 0;
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, m->C_GetSlotList(CK_FALSE, nullptr, &count));
  CK_SESSION_INFO info{};
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, m->C_GetSessionInfo(1, &info));
  EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, m->C_Finalize(nullptr));
  // Finalizing is not the end: the same loaded module can be initialized again.
  EXPECT_EQ(CKR_OK, m->C_Initialize(nullptr));
}

TEST(Readers, CloseAllSessionsEndsOnlyThatReadersSessions) {
  VirtualCard cards({{"Alpha", "1111"}, {"Bravo", "2222"}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE a = m.Open(cards.At(0).reader);
  const CK_SESSION_HANDLE b = m.Open(cards.At(1).reader);
  ASSERT_EQ(CKR_OK, m->C_CloseAllSessions(cards.At(0).reader));
  CK_SESSION_INFO info{};
  // A session closed this way is forgotten, so its handle is invalid. This differs from a pulled
  // card, whose sessions answer CKR_DEVICE_REMOVED until they are closed.
  EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, m->C_GetSessionInfo(a, &info));
  EXPECT_EQ(CKR_OK, m->C_GetSessionInfo(b, &info));
}

TEST(Readers, AnotherBackendIsASettingOfTheModule) {
  VirtualCard cards({{"Alpha", "1111"}});
  // The variable has to be set before the module is loaded and initialized. Each LoadedModule has
  // a block of its own, so the first is destroyed before the setting changes.
  setenv("QOMET_PKCS11_BACKEND", "/nonexistent/libnone.so", 1);
  {
    LoadedModule m;
    EXPECT_EQ(CKR_GENERAL_ERROR, m.InitResult());
  }
  setenv("QOMET_PKCS11_BACKEND", "/usr/lib/softhsm/libsofthsm2.so", 1);
  {
    LoadedModule m;
    EXPECT_TRUE(m.Ok());
    EXPECT_EQ(1u, m.Slots(true).size());
  }
  // The environment belongs to the whole process, so a value left here would reach the tests that
  // run later.
  unsetenv("QOMET_PKCS11_BACKEND");
}

}  // namespace
}  // namespace qomet::test
