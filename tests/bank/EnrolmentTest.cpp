// Enrolment: a card's new key, its request and the card's attestation become
// a customer with a certificate; every defect is refused and changes nothing.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bank/OpenSslHandles.h"
#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"

namespace qomet::bank::test {
namespace {

// The memory BIO reads the caller's bytes in place, so pem has to outlive the read, as it does
// here. PEM_read_bio_X509 returns null for text without a readable certificate, and the handle is
// then empty: callers assert it before they take the key or the subject out.
CertificateHandle ReadCertificate(const std::string& pem)
{
  const BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return CertificateHandle(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

class Enrolments : public BankFixture {};

TEST_F(Enrolments, ACardKeyBecomesACustomerWithACertificateOfTheBank)
{
  const CardKey key;
  const auto answer = Enrol(key, "Zofia", "Gęślińska");
  // The number counts from a bank that has no customers yet, so no other enrolment may come before
  // this one in the test.
  EXPECT_EQ("10000001", answer["customer"]);
  EXPECT_EQ("Zofia Gęślińska", answer["name"]);
  EXPECT_EQ(key.Fingerprint(), answer["fingerprint"]);
  EXPECT_EQ("card.pem", answer["card"]);

  // Armoured as the card takes it, issued by the bank's authority for this key
  // with the request's subject.
  const std::string pem = answer["certificate"].Text();
  EXPECT_EQ(0u, pem.find("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(std::string::npos, pem.find('\r'));
  const auto certificate = ReadCertificate(pem);
  ASSERT_TRUE(certificate);
  // EVP_PKEY_eq answers 1 for equal keys, 0 for different ones and a negative number when they
  // cannot be compared. Only the comparison with 1 tells success from both failures.
  EXPECT_EQ(1, EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key.Get()));
  const auto authority = ReadCertificate(Get("/api/info").body["authority"].Text());
  ASSERT_TRUE(authority);
  // This checks the signature alone, with the authority's public key; neither the dates nor the
  // issuer's name take part.
  EXPECT_EQ(1, X509_verify(certificate.get(), X509_get0_pubkey(authority.get())));
  char subject[256];
  // The call writes at most 256 bytes with the closing zero, as /TYPE=value parts. Bytes outside
  // printable ASCII come out escaped, so the search below takes the plain tail of the subject and
  // leaves out the Polish surname.
  X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject, sizeof subject);
  EXPECT_NE(std::string::npos, std::string(subject).find("/O=Brenvik Bank/OU=Brenvik Corvelink/C=PL")) << subject;

  const auto customer = Get("/api/customer?id=10000001").body;
  EXPECT_EQ("Gęślińska", customer["surname"]);
  ASSERT_EQ(1u, customer["certificates"].size());
  EXPECT_EQ("active", customer["certificates"][0]["status"]);
  EXPECT_EQ(answer["serial"], customer["certificates"][0]["serial"]);
  ASSERT_EQ(1u, Records()["enrolments"].size());

  // The next customer gets the next number.
  EXPECT_EQ("10000002", Enrol(CardKey(), "Ola", "Nowak")["customer"]);
}

// One way to spoil a sound enrolment, with the answer it must get. The table gives 422 where the
// fields can be read but do not hold together, such as a signature by the wrong key, and 400 where
// a field is missing or cannot be taken in its form.
struct Defect {
  const char* name;
  int status;
  const char* code;
  std::function<void(TestJson&, const CardKey&, const CardKey&)> spoil;  // enrolment, key, trusted card
};

// Takes the bank from the fixture and the defect from the parameter. GoogleTest builds a new
// fixture object for each entry of the table, so one defect's enrolment is not carried in the
// object to the next.
class EnrolmentDefects : public BankFixture, public ::testing::WithParamInterface<Defect> {};

TEST_P(EnrolmentDefects, AreRefusedAndChangeNothing)
{
  // With a customer already there, the comparison at the end also shows a refusal that damages
  // existing records, which an empty bank could not show. The state is read after this enrolment,
  // so that only the defective request lies between the two readings.
  Enrol(CardKey(), "Ola", "Nowak");
  const auto before = State();

  const CardKey key;
  TestJson enrolment = Enrolment(key);
  GetParam().spoil(enrolment, key, card_);
  const Reply reply = Post("/api/enrol", enrolment);
  EXPECT_EQ(GetParam().status, reply.status) << reply.body.Dump();
  EXPECT_EQ(GetParam().code, reply.body["error"]["code"]) << reply.body.Dump();
  EXPECT_FALSE(reply.body["error"]["message"].Text().empty());
  EXPECT_EQ(before, State());
}

// Replaces the request by one for the same key with another subject; no other signer is named, so
// the subject is what is wrong. From here on the bare name Subject means this function, and the
// type needs its test:: prefix.
void Subject(TestJson& in, const CardKey& key, const test::Subject& subject)
{
  in.Set("request", key.Request(subject));
}

// GoogleTest finds this by the argument's namespace and prints the case's name in failures;
// without it the bytes of the struct would be shown.
void PrintTo(const Defect& c, std::ostream* out) { *out << c.name; }

const Defect kDefects[] = {
    {"SignedByAnotherKey", 422, "bad-self-signature",
     [](auto& in, const CardKey& key, const CardKey&) {
       // The request carries the card's key but is signed by this one, so the signature does not
       // verify with the key inside the request.
       const CardKey other;
       in.Set("request", key.Request(CardKey::BankSubject("Jan Kowalski"), &other));
     }},
    {"OtherCommonName", 422, "wrong-subject",
     [](auto& in, const CardKey& key, const CardKey&) { Subject(in, key, CardKey::BankSubject("Jan Nowak")); }},
    {"OtherBank", 422, "wrong-subject",
     [](auto& in, const CardKey& key, const CardKey&) {
       Subject(in, key, {{"CN", "Jan Kowalski"}, {"O", "Other Bank"}, {"OU", "Brenvik Corvelink"}, {"C", "PL"}});
     }},
    {"NoUnit", 422, "wrong-subject",
     [](auto& in, const CardKey& key, const CardKey&) {
       Subject(in, key, {{"CN", "Jan Kowalski"}, {"O", "Brenvik Bank"}, {"C", "PL"}});
     }},
    {"EntriesInAnotherOrder", 422, "wrong-subject",
     [](auto& in, const CardKey& key, const CardKey&) {
       // The four values are the bank's own, with CN and C in each other's place. A check that
       // looked the entries up by type would let this pass: the order belongs to the subject.
       Subject(in, key, {{"C", "PL"}, {"O", "Brenvik Bank"}, {"OU", "Brenvik Corvelink"}, {"CN", "Jan Kowalski"}});
     }},
    {"FingerprintOfAnotherKey", 422, "wrong-fingerprint",
     [](auto& in, const CardKey&, const CardKey&) { in.Set("fingerprint", CardKey().Fingerprint()); }},
    {"FingerprintWithoutTheExponent", 422, "wrong-fingerprint",
     [](auto& in, const CardKey& key, const CardKey&) {
       // SHA-1 writes 20 bytes, so the buffer must hold that many. The result is 40 hex digits, a
       // well-formed fingerprint, and so the expected answer is wrong-fingerprint and not
       // bad-fingerprint.
       Bytes digest(20);
       const Bytes modulus = key.Modulus();
       SHA1(modulus.data(), modulus.size(), digest.data());
       in.Set("fingerprint", Hex::Encode(digest));
     }},
    {"AttestedByAnUnknownCard", 422, "bad-attestation",
     [](auto& in, const CardKey& key, const CardKey&) { in.Set("keySignature", CardKey().AttestHex(key)); }},
    {"AttestationOfAnotherKey", 422, "bad-attestation",
     [](auto& in, const CardKey&, const CardKey& card) { in.Set("keySignature", card.AttestHex(CardKey())); }},
    {"AttestationThatIsNoSignature", 422, "bad-attestation",
     [](auto& in, const CardKey&, const CardKey&) { in.Set("keySignature", std::string(256, 'A')); }},
    {"RequestInPlainArmour", 400, "bad-request",
     [](auto& in, const CardKey&, const CardKey&) {
       std::string text = in["request"].Text();
       // Only the first "NEW " is taken out, the one in the opening line. If the text had none,
       // find would give npos and replace would throw, so the case cannot pass by leaving the
       // request as it was.
       text.replace(text.find("NEW "), 4, "");
       in.Set("request", text);
     }},
    {"RequestCutShort", 400, "bad-request",
     [](auto& in, const CardKey&, const CardKey&) {
       std::string text = in["request"].Text();
       // The closing line is put back after the cut, so the armour still has both its ends and it
       // is the content between them that is too short.
       in.Set("request", text.substr(0, text.size() / 2) + "\n-----END NEW CERTIFICATE REQUEST-----\n");
     }},
    {"AttestationNotHex", 400, "bad-hex",
     [](auto& in, const CardKey&, const CardKey&) { in.Set("keySignature", "XYZ0"); }},
    {"FingerprintInLowerCase", 400, "bad-fingerprint",
     [](auto& in, const CardKey& key, const CardKey&) {
       std::string fingerprint = key.Fingerprint();
       // The cast to unsigned char is needed because tolower is undefined for negative values
       // other than EOF, and char may be signed.
       for (auto& c : fingerprint)
         c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       in.Set("fingerprint", fingerprint);
     }},
    {"NoSurname", 400, "missing-field", [](auto& in, const CardKey&, const CardKey&) { in.Erase("surname"); }},
    {"NameThatIsANumber", 400, "bad-field", [](auto& in, const CardKey&, const CardKey&) { in.Set("givenName", 7); }},
    {"NameOutsideLatin2", 400, "bad-name",
     [](auto& in, const CardKey&, const CardKey&) { in.Set("givenName", "Jan€"); }},
    {"NameWithTheSeparator", 400, "bad-name",
     [](auto& in, const CardKey&, const CardKey&) { in.Set("givenName", "Jan|x"); }},
};

// The last argument turns each case's name into the end of the test's name, as in
// Bank/EnrolmentDefects.AreRefusedAndChangeNothing/NoSurname. Names must therefore be unique in
// the table and keep to letters and digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Bank, EnrolmentDefects, ::testing::ValuesIn(kDefects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Enrolments, AKeyIsCertifiedOnce)
{
  const CardKey key;
  Enrol(key);
  const auto before = State();
  // The enrolment is built anew for the same key, and the refusal is for the key, with a code of
  // its own and 409 instead of 422.
  const Reply again = Post("/api/enrol", Enrolment(key));
  EXPECT_EQ(409, again.status);
  EXPECT_EQ("known-key", again.body["error"]["code"]);
  EXPECT_EQ(before, State());
}

TEST_F(Enrolments, ACardRegisteredWhileTheBankRunsCountsAtOnce)
{
  const CardKey newCard, key;
  TestJson enrolment = Enrolment(key);
  enrolment.Set("keySignature", newCard.AttestHex(key));
  // The refusal comes first to show that the card is unknown until its file is there; otherwise
  // the success below would prove nothing.
  EXPECT_EQ(422, Post("/api/enrol", enrolment).status);
  // The stream is a temporary, closed at the end of this statement, so the whole key is on disk
  // before the next request. A named stream could still hold it in its buffer. The same enrolment
  // is then sent again, unchanged: the earlier refusal did not use up the key.
  std::ofstream(data_ + "/cards/second.pem") << newCard.PublicPem();
  const Reply reply = Post("/api/enrol", enrolment);
  EXPECT_EQ(201, reply.status) << reply.body.Dump();
  EXPECT_EQ("second.pem", reply.body["card"]);
}

TEST_F(Enrolments, WithoutTrustedCardsTheBankSaysWhereTheyGo)
{
  // This is the only card the fixture registers, so the folder stays but is left without a trusted
  // card.
  std::filesystem::remove(data_ + "/cards/card.pem");
  const Reply reply = Post("/api/enrol", Enrolment(CardKey()));
  EXPECT_EQ("bad-attestation", reply.body["error"]["code"]);
  EXPECT_NE(std::string::npos, reply.body["error"]["message"].Text().find(data_ + "/cards"));
}

}  // namespace
}  // namespace qomet::bank::test
