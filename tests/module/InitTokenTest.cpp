// A blank card initialised as the plug-in does it: session open, C_InitToken
// with the new user PIN and a blank label, then login and key generation on
// the same session.
#include <gtest/gtest.h>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

CK_RV InitToken(const LoadedModule& m, CK_SLOT_ID slot, const std::string& pin) {
  return m->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size(),
                        kBlankLabel);
}

TEST(BlankCard, IsAnUninitialisedCardWhosePinsAreNotLocked) {
  VirtualCard cards;
  const int blank = cards.AddBlankCard();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(blank).reader;
  EXPECT_EQ(std::vector<CK_SLOT_ID>{reader}, m.Slots(true));
  const CK_FLAGS flags = m.TokenFlags(reader);
  EXPECT_FALSE(flags & CKF_TOKEN_INITIALIZED);
  EXPECT_FALSE(flags & CKF_USER_PIN_INITIALIZED);
  EXPECT_FALSE(flags & (CKF_SO_PIN_LOCKED | CKF_USER_PIN_LOCKED | CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY |
                        CKF_SO_PIN_TO_BE_CHANGED));

  const CK_SESSION_HANDLE session = m.Open(reader);
  ASSERT_NE(0u, session);
  CK_SESSION_INFO info{};
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(session, &info));
  EXPECT_EQ(reader, info.slotID);
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, info.state);
  EXPECT_EQ(CKR_USER_PIN_NOT_INITIALIZED, m.Login(session, "1234"));
  EXPECT_TRUE(m.Find(session, {}).empty());
}

TEST(BlankCard, InitTokenWithTheNewPinReadiesItForUserLoginOnTheOpenSession) {
  VirtualCard cards({{"Alpha", "1111"}});
  const int blank = cards.AddBlankCard();
  const std::string attestationKey = cards.AttestationPublicKeyPem(blank);
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(blank).reader;
  const CK_SESSION_HANDLE session = m.Open(reader);
  ASSERT_NE(0u, session);

  ASSERT_EQ(CKR_OK, InitToken(m, reader, "4321"));
  const CK_FLAGS flags = m.TokenFlags(reader);
  EXPECT_TRUE(flags & CKF_TOKEN_INITIALIZED);
  EXPECT_TRUE(flags & CKF_USER_PIN_INITIALIZED);
  EXPECT_FALSE(flags & (CKF_SO_PIN_LOCKED | CKF_USER_PIN_LOCKED));

  // The same session handle, now on the initialised card.
  ASSERT_EQ(CKR_OK, m.Login(session, "4321"));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_EQ(CKR_OK, GenerateKeyPair(m, session, &publicKey, &privateKey));
  unsigned char signature[128];
  ASSERT_EQ(CKR_OK, m.SignKey()(session, publicKey, signature));
  // The attestation key the card was made with survived its initialisation.
  EXPECT_TRUE(VerifyAttestation(attestationKey, m.Attribute(session, publicKey, CKA_MODULUS), signature, 128));

  // The card keeps its reader; a new empty reader stands for the spare slot.
  cards.Refresh();
  EXPECT_FALSE(cards.At(blank).serial.empty());
  EXPECT_EQ(3u, m.Slots(false).size());
  EXPECT_EQ(2u, m.Slots(true).size());
  ASSERT_EQ(CKR_OK, m.Reload());
  const CK_SESSION_HANDLE again = m.Open(reader);
  ASSERT_NE(0u, again);
  EXPECT_EQ(CKR_OK, m.Login(again, "4321"));
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  EXPECT_EQ(1u, m.Find(again, {{CKA_CLASS, &privateClass, sizeof privateClass}}).size());
}

TEST(BlankCard, InitTokenKeepsEveryOpenSessionOfTheCard) {
  VirtualCard cards;
  const int blank = cards.AddBlankCard();
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(blank).reader;
  const CK_SESSION_HANDLE first = m.Open(reader);
  CK_SESSION_HANDLE readOnly = 0;
  ASSERT_EQ(CKR_OK, m->C_OpenSession(reader, CKF_SERIAL_SESSION, nullptr, nullptr, &readOnly));
  ASSERT_EQ(CKR_OK, InitToken(m, reader, "5555"));
  CK_SESSION_INFO info{};
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(first, &info));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, info.state);
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(readOnly, &info));
  EXPECT_EQ(CKS_RO_PUBLIC_SESSION, info.state);
  EXPECT_EQ(CKR_OK, m.Login(readOnly, "5555"));
  ASSERT_EQ(CKR_OK, m->C_GetSessionInfo(first, &info));
  EXPECT_EQ(CKS_RW_USER_FUNCTIONS, info.state);
}

TEST(BlankCard, ThereIsOneBlankCardAtATime) {
  VirtualCard cards;
  cards.AddBlankCard();
  int status = 0;
  cards.RunTool({"blank"}, &status);
  EXPECT_NE(0, status);
}

TEST(InitializedCard, InitTokenWantsTheSoPinAndCountsWrongOnes) {
  VirtualCard cards({{"Alpha", "1111", "87654321", KeySpec{}}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_SESSION_HANDLE session = m.Open(reader);
  EXPECT_EQ(CKR_PIN_INCORRECT, InitToken(m, reader, "99999999"));
  EXPECT_TRUE(m.TokenFlags(reader) & CKF_SO_PIN_COUNT_LOW);
  // The session survived the refused attempt.
  EXPECT_EQ(CKR_OK, m.Login(session, "1111"));

  ASSERT_EQ(CKR_OK, InitToken(m, reader, "87654321"));
  const CK_FLAGS flags = m.TokenFlags(reader);
  EXPECT_FALSE(flags & CKF_SO_PIN_COUNT_LOW);
  EXPECT_TRUE(flags & CKF_USER_PIN_INITIALIZED);
  EXPECT_EQ(CKR_OK, m.Login(session, "87654321"));
  EXPECT_TRUE(m.Find(session, {}).empty());  // a re-initialised card is empty
}

}  // namespace
}  // namespace qomet::test
