// Renewal: a new card key, requested with the old certificate's subject and
// signed by the old key too, replaces the old one; the old key is retired.
#include <gtest/gtest.h>

#include <functional>

#include "bank/Latin2.h"
#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"

namespace qomet::bank::test {
namespace {

// Customer 10000001 holds `oldKey` at the start of each test, while `newKey` is not yet known to
// the bank. SetUp is public here because the class as a whole is, which lets the table of defects
// reach its members.
class Renewal : public BankFixture {
public:
  void SetUp() override
  {
    BankFixture::SetUp();
    Enrol(oldKey, "Józef", "Wiśniewski");
  }

  // The fields GenerateRequest's answer gives, as the page posts them.
  TestJson Renewing(const CardKey& newKey, const CardKey& signer) const
  {
    const std::string request = newKey.Request(CardKey::BankSubject("Józef Wiśniewski"));
    // Three proofs go in: the request made with the new key, the card's attestation of that key,
    // and the signer's signature over the request's DER bytes, not its text. The signer is a
    // parameter so that a test can use a wrong one.
    return {{"customer", "10000001"},
            {"fingerprint", newKey.Fingerprint()},
            {"request", request},
            {"keySignature", card_.AttestHex(newKey)},
            {"oldKeySignature", signer.SignHex(CardKey::RequestDer(request))},
            {"nameWord", Hex::Encode(*Latin2::FromUtf8("Józef"))}};
  }

  Reply Order(const CardKey& signer)
  {
    const std::string order = "1:Kwota:5,00|";
    return Post("/api/orders",
                {{"customer", "10000001"}, {"order", Hex::Encode(order)}, {"signature", signer.SignHex(order)}});
  }

  CardKey oldKey, newKey;
};

TEST_F(Renewal, TheNewKeyReplacesTheOldOne)
{
  const Reply reply = Post("/api/renew", Renewing(newKey, oldKey));
  ASSERT_EQ(201, reply.status) << reply.body.Dump();
  EXPECT_EQ(newKey.Fingerprint(), reply.body["fingerprint"]);
  EXPECT_EQ(oldKey.Fingerprint(), reply.body["oldFingerprint"]);
  EXPECT_EQ(0u, reply.body["certificate"].Text().find("-----BEGIN CERTIFICATE-----"));

  // The old certificate is kept and listed first, linked to its successor by serial number.
  const auto certificates = Get("/api/customer?id=10000001").body["certificates"];
  ASSERT_EQ(2u, certificates.size());
  EXPECT_EQ("retired", certificates[0]["status"]);
  EXPECT_EQ(reply.body["serial"], certificates[0]["replacedBy"]);
  EXPECT_EQ("active", certificates[1]["status"]);
  EXPECT_EQ("renewal", Records()["enrolments"][1]["kind"]);

  EXPECT_EQ("verified", Order(newKey).body["verdict"]);
  // The signature is correct, but the key is retired, and the refusal says so with a code of its
  // own.
  const Reply old = Order(oldKey);
  EXPECT_EQ(422, old.status);
  EXPECT_EQ("retired-key", old.body["error"]["code"]);
}

TEST_F(Renewal, DefectsAreRefusedAndChangeNothing)
{
  struct Case {
    const char* name;
    int status;
    const char* code;
    std::function<void(Renewal&, TestJson&)> spoil;
  };
  const Case cases[] = {
      {"not signed by the old key", 422, "bad-old-key-signature",
       [](Renewal& t, auto& in) { in = t.Renewing(t.newKey, CardKey()); }},
      {"old key signed another request", 422, "bad-old-key-signature",
       [](Renewal& t, auto& in) {
         // The old key really signs here, but over a request other than the one posted.
         in.Set("oldKeySignature", t.oldKey.SignHex(CardKey::RequestDer(CardKey().Request(CardKey::BankSubject("x")))));
       }},
      {"another subject", 422, "wrong-subject",
       [](Renewal& t, auto& in) {
         // The old key signs the changed request anew, so the subject is the only thing wrong.
         const std::string request = t.newKey.Request(CardKey::BankSubject("Jan Kowalski"));
         in.Set("request", request);
         in.Set("oldKeySignature", t.oldKey.SignHex(CardKey::RequestDer(request)));
       }},
      {"not attested", 422, "bad-attestation",
       [](Renewal& t, auto& in) { in.Set("keySignature", CardKey().AttestHex(t.newKey)); }},
      {"wrong fingerprint", 422, "wrong-fingerprint",
       [](Renewal&, auto& in) { in.Set("fingerprint", CardKey().Fingerprint()); }},
      {"the old key again", 409, "known-key", [](Renewal& t, auto& in) { in = t.Renewing(t.oldKey, t.oldKey); }},
      {"unknown customer", 404, "unknown-customer", [](Renewal&, auto& in) { in.Set("customer", "10000002"); }},
  };
  const auto before = State();
  // Each case spoils a fresh, valid renewal, and the state is compared after every one, so a
  // change is reported under the case that made it.
  for (const auto& c : cases) {
    TestJson in = Renewing(newKey, oldKey);
    c.spoil(*this, in);
    const Reply reply = Post("/api/renew", in);
    EXPECT_EQ(c.status, reply.status) << c.name << ": " << reply.body.Dump();
    EXPECT_EQ(c.code, reply.body["error"]["code"]) << c.name;
    EXPECT_EQ(before, State()) << c.name;
  }
  // The same new key still goes through, so no refused attempt has registered it.
  EXPECT_EQ(201, Post("/api/renew", Renewing(newKey, oldKey)).status);
}

}  // namespace
}  // namespace qomet::bank::test
