// A key our module generates on a virtual card, attested by the card
// (object_SignKey) and with its request and orders signed on the card, is
// enrolled and verified by the bank as any card key.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>

#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"
#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::bank::test {
namespace {

using qomet::test::LoadedModule;
using qomet::test::VirtualCard;

// SetUp leaves a logged-in session, a new key pair on the card and its modulus; the helpers build
// from these what the tests post. A failed ASSERT ends SetUp, and googletest then skips the test
// body.
class CardEnrolment : public BankFixture {
protected:
  void SetUp() override
  {
    BankFixture::SetUp();
    // The data folder must be there first, so the base SetUp runs before this. The file's name
    // comes back as the answer's card field.
    std::ofstream(data_ + "/cards/virtual.pem") << cards.AttestationPublicKeyPem(0);
    ASSERT_TRUE(m.Ok());
    session = m.Open(cards.At(0).reader);
    ASSERT_EQ(CKR_OK, m.Login(session, "1234"));
    ASSERT_EQ(CKR_OK, qomet::test::GenerateKeyPair(m, session, &publicKey, &privateKey));
    modulus = m.Attribute(session, publicKey, CKA_MODULUS);
  }

  // PKCS#1 v1.5 SHA-1 on the card: the DigestInfo of the digest, CKM_RSA_PKCS.
  Bytes CardSign(const Bytes& data) const
  {
    // CKM_RSA_PKCS pads but does not hash, so the card gets this 15-byte prefix and the 20-byte
    // digest, 35 bytes in all.
    Bytes input = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    input.resize(input.size() + SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), input.data() + input.size() - SHA_DIGEST_LENGTH);
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    // An RSA signature is as long as the modulus. C_Sign takes the room from length and sets it to
    // what it wrote.
    Bytes signature(modulus.size());
    CK_ULONG length = signature.size();
    // C_Sign ends the operation, so each signature needs its own C_SignInit.
    EXPECT_EQ(CKR_OK, m->C_SignInit(session, &mechanism, privateKey));
    EXPECT_EQ(CKR_OK, m->C_Sign(session, input.data(), input.size(), signature.data(), &length));
    signature.resize(length);
    return signature;
  }

  // Builds an OpenSSL key from the modulus the card gave. The exponent is not read from the card
  // but taken as 65537, so the generated pair must use it.
  KeyHandle PublicKey() const
  {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, RSA_F4);
    // The builder keeps pointers to n and e until OSSL_PARAM_BLD_to_param has run, so they are
    // freed only after it.
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY* key = nullptr;
    const KeyContextHandle context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY_fromdata_init(context.get());
    EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return KeyHandle(key);
  }

  // The request as the card builds it: sha1WithRSAEncryption, signed on the card.
  std::string CardRequest(const std::string& commonName) const
  {
    const KeyHandle key = PublicKey();
    const RequestHandle request = CardKey::NewRequest(key.get(), CardKey::BankSubject(commonName));
    X509_ALGOR* algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha1WithRSAEncryption), V_ASN1_NULL, nullptr);
    // The request takes a copy of the algorithm, so ours is freed.
    X509_REQ_set1_signature_algo(request.get(), algorithm);
    X509_ALGOR_free(algorithm);
    // A null tbs makes OpenSSL allocate the buffer, hence the OPENSSL_free. The encoding holds the
    // subject and the public key, so both must be in place before the card signs.
    unsigned char* tbs = nullptr;
    const int length = i2d_re_X509_REQ_tbs(request.get(), &tbs);
    const Bytes signature = CardSign(Bytes(tbs, tbs + length));
    OPENSSL_free(tbs);
    ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
    ASN1_BIT_STRING_set(bits, const_cast<unsigned char*>(signature.data()), static_cast<int>(signature.size()));
    // No unused bits: else the encoder would drop trailing zero bits of the signature.
    bits->flags = (bits->flags & ~0x07L) | ASN1_STRING_FLAG_BITS_LEFT;
    // The request now owns bits and frees it.
    X509_REQ_set0_signature(request.get(), bits);
    return CardKey::Armour(request.get());
  }

  // Members are destroyed in reverse order, so the module goes before the virtual cards.
  VirtualCard cards{{"Jan", "1234"}};
  LoadedModule m;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  Bytes modulus;
};

TEST_F(CardEnrolment, TheCardsKeyIsEnrolledAndItsOrdersVerified)
{
  // 128 bytes is the length of a signature by a 1024-bit attestation key.
  unsigned char attestation[128];
  ASSERT_EQ(CKR_OK, m.SignKey()(session, publicKey, attestation));
  const Reply enrolled = Post("/api/enrol", {{"givenName", "Jan"},
                                             {"surname", "Kowalski"},
                                             {"fingerprint", VirtualCard::Fingerprint(modulus)},
                                             {"request", CardRequest("Jan Kowalski")},
                                             {"keySignature", Hex::Encode(Bytes(attestation, attestation + 128))}});
  ASSERT_EQ(201, enrolled.status) << enrolled.body.Dump();
  EXPECT_EQ("virtual.pem", enrolled.body["card"]);

  const std::string order = "1:Kwota:12,50 PLN|";
  // The signature covers the order's raw bytes, not the hex that is posted. The customer number is
  // the one expected for the first enrolment in this test's own bank.
  const Reply verdict = Post("/api/orders", {{"customer", "10000001"},
                                              {"order", Hex::Encode(order)},
                                              {"signature", Hex::Encode(CardSign(Bytes(order.begin(), order.end())))}});
  EXPECT_EQ(200, verdict.status) << verdict.body.Dump();
  EXPECT_EQ("verified", verdict.body["verdict"]);
}

TEST_F(CardEnrolment, AnAttestationOfAnotherCardIsRefused)
{
  unsigned char attestation[128];
  ASSERT_EQ(CKR_OK, m.SignKey()(session, publicKey, attestation));
  // The attestation stays genuine and the other fields are made as in the accepted enrolment
  // above; just the card's public key is gone, which ties the refusal to the attestation.
  std::filesystem::remove(data_ + "/cards/virtual.pem");
  const Reply refused = Post("/api/enrol", {{"givenName", "Jan"},
                                            {"surname", "Kowalski"},
                                            {"fingerprint", VirtualCard::Fingerprint(modulus)},
                                            {"request", CardRequest("Jan Kowalski")},
                                            {"keySignature", Hex::Encode(Bytes(attestation, attestation + 128))}});
  EXPECT_EQ(422, refused.status);
  EXPECT_EQ("bad-attestation", refused.body["error"]["code"]);
}

}  // namespace
}  // namespace qomet::bank::test
