// Our module over OpenSC's PKCS#11 module, with emulated cards in pcscd's
// virtual reader: readers as PC/SC names them, the card's own PIN counter
// and lock, signatures checked by OpenSSL against the card's certificate,
// and a card pulled out of its reader.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tests/module/LoadedModule.h"
#include "tests/support/PcscStack.h"
#include "tests/support/TwoCardSuite.h"

namespace {

using qomet::test::LoadedModule;
using qomet::test::PcscStack;

std::string Unpad(const unsigned char* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The DigestInfo of SHA-1(data), as the plug-in has the card sign it.
std::vector<unsigned char> Sha1DigestInfo(const std::string& data) {
  std::vector<unsigned char> info{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  info.insert(info.end(), digest, digest + sizeof digest);
  return info;
}

bool Verifies(const std::string& certificatePem, const std::string& data, const std::vector<unsigned char>& signature) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(certificatePem.c_str(), "r"), std::fclose);
  std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return certificate &&
         EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(certificate.get())) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

class ModuleOverOpenSc : public qomet::test::TwoCardSuite<> {
protected:
  // Our reader that holds the card with `label`; 0 when none does.
  static CK_SLOT_ID ReaderOf(const LoadedModule& m, const std::string& label) {
    for (CK_SLOT_ID slot : m.Slots(true)) {
      CK_TOKEN_INFO token{};
      if (m->C_GetTokenInfo(slot, &token) == CKR_OK && Unpad(token.label, sizeof token.label) == label) return slot;
    }
    return 0;
  }
  static CK_OBJECT_HANDLE PrivateKey(const LoadedModule& m, CK_SESSION_HANDLE session) {
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    const auto keys = m.Find(session, {{CKA_CLASS, &privateClass, sizeof privateClass}});
    return keys.size() == 1 ? keys[0] : 0;
  }
  static CK_RV Sign(const LoadedModule& m, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const std::string& data,
                    std::vector<unsigned char>* signature) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    if (CK_RV rv = m->C_SignInit(session, &mechanism, key); rv != CKR_OK) return rv;
    auto info = Sha1DigestInfo(data);
    signature->resize(512);
    CK_ULONG length = signature->size();
    const CK_RV rv = m->C_Sign(session, info.data(), info.size(), signature->data(), &length);
    signature->resize(length);
    return rv;
  }
};

TEST_F(ModuleOverOpenSc, ShowsEachCardInTheReaderPcscNamesIt) {
  LoadedModule m;
  ASSERT_TRUE(m.Ok()) << m.InitResult();
  for (int card : {jan, ola}) {
    const CK_SLOT_ID slot = ReaderOf(m, card == jan ? "Jan Kowalski" : "Ola Nowak");
    ASSERT_NE(slot, 0u);
    CK_SLOT_INFO info{};
    ASSERT_EQ(m->C_GetSlotInfo(slot, &info), CKR_OK);
    EXPECT_EQ(Unpad(info.slotDescription, sizeof info.slotDescription), stack->ReaderName(card));
    EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);
    EXPECT_TRUE(info.flags & CKF_REMOVABLE_DEVICE);
    const CK_FLAGS flags = m.TokenFlags(slot);
    EXPECT_TRUE(flags & CKF_TOKEN_INITIALIZED);
    EXPECT_TRUE(flags & CKF_USER_PIN_INITIALIZED);
    EXPECT_TRUE(flags & CKF_LOGIN_REQUIRED);
    EXPECT_FALSE(flags & CKF_USER_PIN_LOCKED);
  }
  // New cards get our readers in the order of the PC/SC readers, whatever their serials.
  EXPECT_LT(ReaderOf(m, "Jan Kowalski"), ReaderOf(m, "Ola Nowak"));
}

TEST_F(ModuleOverOpenSc, SignsWithTheCardsKeyAfterLogin) {
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SESSION_HANDLE session = m.Open(ReaderOf(m, "Jan Kowalski"));
  ASSERT_NE(session, 0u);
  ASSERT_EQ(m.Login(session, "1234"), CKR_OK);
  const CK_OBJECT_HANDLE key = PrivateKey(m, session);
  ASSERT_NE(key, 0u);
  std::vector<unsigned char> signature;
  ASSERT_EQ(Sign(m, session, key, "1:Kwota:5,00 PLN|", &signature), CKR_OK);
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(Verifies(stack->At(jan).certificatePem, "1:Kwota:5,00 PLN|", signature));
  // A card verifies the PIN again when asked again.
  EXPECT_EQ(m.Login(session, "1234"), CKR_OK);
}

// The card pulled out: its session is gone for good, also once the card is
// back; the card comes back in the same reader and signs in a new session.
TEST_F(ModuleOverOpenSc, APulledCardEndsItsSession) {
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID slot = ReaderOf(m, "Jan Kowalski");
  const CK_SESSION_HANDLE session = m.Open(slot);
  ASSERT_EQ(m.Login(session, "1234"), CKR_OK);
  const CK_OBJECT_HANDLE key = PrivateKey(m, session);

  stack->Remove(jan);
  CK_SESSION_INFO info{};
  EXPECT_EQ(m->C_GetSessionInfo(session, &info), CKR_DEVICE_REMOVED);
  std::vector<unsigned char> signature;
  EXPECT_EQ(Sign(m, session, key, "order", &signature), CKR_DEVICE_REMOVED);
  CK_TOKEN_INFO token{};
  EXPECT_EQ(m->C_GetTokenInfo(slot, &token), CKR_TOKEN_NOT_PRESENT);

  stack->Insert(jan);
  EXPECT_EQ(m->C_GetSessionInfo(session, &info), CKR_DEVICE_REMOVED);
  EXPECT_EQ(m->C_CloseSession(session), CKR_OK);
  ASSERT_EQ(m.Reload(), CKR_OK);
  EXPECT_EQ(ReaderOf(m, "Jan Kowalski"), slot);
  const CK_SESSION_HANDLE again = m.Open(slot);
  ASSERT_EQ(m.Login(again, "1234"), CKR_OK);
  ASSERT_EQ(Sign(m, again, PrivateKey(m, again), "order", &signature), CKR_OK);
  EXPECT_TRUE(Verifies(stack->At(jan).certificatePem, "order", signature));
}

// The card counts wrong PINs and locks itself; the module neither counts
// them again nor keeps a lock of its own.
TEST_F(ModuleOverOpenSc, TheCardCountsWrongPinsAndLocksItself) {
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID slot = ReaderOf(m, "Ola Nowak");
  const CK_SESSION_HANDLE session = m.Open(slot);
  EXPECT_EQ(m.Login(session, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(stack->PinFailures(ola), 1);
  EXPECT_EQ(m.Login(session, "5678"), CKR_OK);
  EXPECT_EQ(stack->PinFailures(ola), 0);
  m->C_Logout(session);

  EXPECT_EQ(m.Login(session, "0001"), CKR_PIN_INCORRECT);
  EXPECT_EQ(m.Login(session, "0002"), CKR_PIN_INCORRECT);
  EXPECT_EQ(m.Login(session, "0003"), CKR_PIN_INCORRECT);
  EXPECT_EQ(stack->PinFailures(ola), 3);
  EXPECT_EQ(m.Login(session, "5678"), CKR_PIN_LOCKED);
  EXPECT_TRUE(m.TokenFlags(slot) & CKF_USER_PIN_LOCKED);
}

}  // namespace
