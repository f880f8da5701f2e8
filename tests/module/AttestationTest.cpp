// object_SignKey: the card's attestation of a key it generated, and the
// attestation key itself, which is the card's and no object of the customer.
#include <gtest/gtest.h>

#include <cstdio>
#include <openssl/evp.h>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

// Each test starts with a logged-in session and a key pair the card has just generated. The cards
// member stands before m, so the virtual card is built first and destroyed last, and the module
// object lives only while the card exists.
class Attestations : public ::testing::Test {
protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so tests can rely on valid handles.
  void SetUp() override {
    ASSERT_TRUE(m.Ok());
    session = m.Open(cards.At(0).reader);
    ASSERT_EQ(CKR_OK, m.Login(session, "1111"));
    ASSERT_EQ(CKR_OK, GenerateKeyPair(m, session, &publicKey, &privateKey));
  }

  // The card already holds a key pair with its certificate before SetUp adds a second pair. The
  // object counts in the tests below rest on this.
  VirtualCard cards{{"Alpha", "1111", "", KeySpec{"old", {}, true}}};
  LoadedModule m;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
};

TEST_F(Attestations, TheCardSignsTheNewKeysFingerprintBytes) {
  // The call takes no buffer length, so the caller must provide room for the whole signature: 128
  // bytes, as the attestation key has 1024 bits.
  unsigned char signature[128] = {};
  ASSERT_EQ(CKR_OK, m.SignKey()(session, publicKey, signature));
  const auto modulus = m.Attribute(session, publicKey, CKA_MODULUS);
  const std::string attestationKey = cards.AttestationPublicKeyPem(0);
  EXPECT_TRUE(VerifyAttestation(attestationKey, modulus, signature, sizeof signature));
  std::vector<unsigned char> other(modulus);
  // Flipping a single bit of the modulus must break the signature. Without this check, a verifier
  // that accepts everything would pass.
  other[5] ^= 1;
  EXPECT_FALSE(VerifyAttestation(attestationKey, other, signature, sizeof signature));

  // As a bank checks it, with the openssl tool.
  const std::string dir = cards.Folder();
  std::vector<unsigned char> signedBytes(modulus);
  // The card signs the bare modulus followed by the exponent 65537 as the bytes 01 00 01, with no
  // lengths or DER wrapping around them. Another order or encoding would give a different hash.
  signedBytes.insert(signedBytes.end(), {0x01, 0x00, 0x01});
  WriteFile(dir + "/signed.bin", signedBytes);
  WriteFile(dir + "/signature.bin", std::vector<unsigned char>(signature, signature + 128));
  WriteFile(dir + "/attestation.pem", std::vector<unsigned char>(attestationKey.begin(), attestationKey.end()));
  int status = 0;
  const std::string out = RunCommand("openssl dgst -sha1 -verify " + dir + "/attestation.pem -signature " + dir +
                                         "/signature.bin " + dir + "/signed.bin",
                                     &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("Verified OK")) << out;
}

TEST_F(Attestations, OnlyAGeneratedRsaPublicKeyIsAttested) {
  unsigned char signature[128];
  // The private half is refused although its public half is accepted in the test above. The exact
  // error code is left open throughout; only success is ruled out.
  EXPECT_NE(CKR_OK, m.SignKey()(session, privateKey, signature));
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  const auto certificates = m.Find(session, {{CKA_CLASS, &certificateClass, sizeof certificateClass}});
  // Exactly one certificate also makes the index 0 below valid.
  ASSERT_EQ(1u, certificates.size());
  EXPECT_NE(CKR_OK, m.SignKey()(session, certificates[0], signature));
  // First an object handle that the card did not give out, then a session handle that was not
  // opened.
  EXPECT_NE(CKR_OK, m.SignKey()(session, 0xDEAD, signature));
  EXPECT_NE(CKR_OK, m.SignKey()(0xBEEF, publicKey, signature));

  // An imported public key is no key the card made.
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  // The imported object carries the same modulus and exponent as the generated key. The refusal
  // can therefore not come from the numbers; the module has to know where the object came from.
  auto modulus = m.Attribute(session, publicKey, CKA_MODULUS);
  unsigned char exponent[] = {1, 0, 1};
  CK_ATTRIBUTE imported[] = {{CKA_CLASS, &publicClass, sizeof publicClass},
                             {CKA_KEY_TYPE, &rsa, sizeof rsa},
                             {CKA_TOKEN, &yes, sizeof yes},
                             {CKA_MODULUS, modulus.data(), modulus.size()},
                             {CKA_PUBLIC_EXPONENT, exponent, 3}};
  CK_OBJECT_HANDLE object = 0;
  ASSERT_EQ(CKR_OK, m->C_CreateObject(session, imported, 5, &object));
  EXPECT_NE(CKR_OK, m.SignKey()(session, object, signature));
}

TEST_F(Attestations, ACardWithoutAttestationKeyRefuses) {
  // The file is removed after SetUp has started the module and generated the key. A module that
  // went on signing with a copy held in memory would fail this test.
  ASSERT_EQ(0, std::remove((cards.StateFolder() + "/" + cards.At(0).serial + ".attest").c_str()));
  unsigned char signature[128];
  EXPECT_NE(CKR_OK, m.SignKey()(session, publicKey, signature));
}

TEST_F(Attestations, TheAttestationKeyIsNoObjectOfTheCard) {
  // Everything the card shows: the old key pair, its certificate, the new pair.
  const auto all = m.Find(session, {});
  // Two old keys, one certificate and two new keys make 5; an exposed attestation key would raise
  // the count.
  EXPECT_EQ(5u, all.size());
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  const auto publicKeys = m.Find(session, {{CKA_CLASS, &publicClass, sizeof publicClass}});
  EXPECT_EQ(2u, publicKeys.size());
  const auto attestationModulus = PemModulus(cards.AttestationPublicKeyPem(0));
  // Makes sure the modulus was really read, since comparing the objects with an empty one would
  // prove little.
  ASSERT_EQ(128u, attestationModulus.size());
  for (CK_OBJECT_HANDLE object : all) {
    EXPECT_NE(attestationModulus, m.Attribute(session, object, CKA_MODULUS));
  }
  CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
  EXPECT_TRUE(m.Find(session, {{CKA_CLASS, &secretClass, sizeof secretClass}}).empty());
}

}  // namespace
}  // namespace qomet::test
