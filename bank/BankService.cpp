/*
 * Carries out the API's calls on the bank's store: certifying card keys, handing out challenges,
 * and judging signed logins and orders. A call checks its JSON fields first, then looks up rows,
 * and ends in a JSON text or a thrown ApiError. Enrolment, renewal, challenges and the customer
 * and record listings use store_ under mutex_. Logins and orders instead read committed_ under
 * committedMutex_, verify the signature with no lock held, and then check again and record inside
 * commits_.Write. A signature judged bad is recorded like a good one before its refusal is thrown.
 */
#include "bank/BankService.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "bank/ApiError.h"
#include "bank/Latin2.h"
#include "bank/OpenSslHandles.h"
#include "bank/OrderText.h"
#include "bank/RsaKey.h"
#include "bank/Transaction.h"
#include "codes/Hex.h"
#include "codes/JsonWriter.h"

namespace qomet::bank {
namespace {

// These two are also the O and OU that Enrol demands letter for letter, so changing one refuses
// requests whose subject still has the old text.
const char* const kBankName = "Brenvik Bank";
const char* const kBankUnit = "Brenvik Corvelink";
constexpr size_t kNameLength = 64;
constexpr size_t kRequestLength = 8096;  // the card's armour buffer
constexpr size_t kOrderBytes = 64000;    // the most the signing window shows
constexpr size_t kSignatureBytes = 512;

// Hands back its argument, not a copy, so the result lives no longer than the body passed in.
const Json::Value& ParsedObject(const Json::Value& in)
{
  if (!in.IsObject())
    throw ApiError(400, "not-an-object", "The request body must be a JSON object.");
  return in;
}

// The field's value, null when it is missing.
const Json::Value& Field(const Json::Value& in, const char* field)
{
  // Static because a reference to it is returned. A missing field and an explicit null look the
  // same to callers.
  static const Json::Value kMissing;
  const Json::Value* found = Json::Member(in, field);
  return found ? *found : kMissing;
}

// The length counts UTF-8 bytes, not letters: a letter such as "ł" takes two of a name's 64. An
// empty string is refused as well, so callers get at least one byte.
std::string Text(const Json::Value& in, const char* field, size_t maxLength)
{
  const Json::Value& found = Field(in, field);
  if (found.IsNull())
    throw ApiError(400, "missing-field", std::string("The field \"") + field + "\" is missing.");
  if (!found.IsString())
    throw ApiError(400, "bad-field", std::string("The field \"") + field + "\" must be a string.");
  const std::string text(Json::View(found));
  if (text.empty() || text.size() > maxLength)
    throw ApiError(400, "bad-field",
                   std::string("The field \"") + field + "\" must hold 1 to " + std::to_string(maxLength) +
                       " characters.");
  return text;
}

// Only a missing or null field gives nullopt and lets the caller's default in; an empty string
// goes on to Text and is refused.
std::optional<std::string> OptionalText(const Json::Value& in, const char* field, size_t maxLength)
{
  if (Field(in, field).IsNull())
    return std::nullopt;
  return Text(in, field, maxLength);
}

// The limit is in decoded bytes, at two digits each: 512 signature bytes allow 1024 characters.
// Text refuses longer input before anything is decoded.
Bytes HexField(const Json::Value& in, const char* field, size_t maxBytes)
{
  const auto bytes = Hex::Decode(Text(in, field, maxBytes * 2));
  if (!bytes)
    throw ApiError(400, "bad-hex", std::string("The field \"") + field +
                                       "\" must be hexadecimal text (pairs of 0-9, A-F).");
  return *bytes;
}

std::string Fingerprint(const Json::Value& in, const char* field)
{
  const std::string text = Text(in, field, 40);
  // Encoding the decoded bytes again admits only the spelling that Hex::Encode writes.
  // CheckCardKey compares fingerprints as plain strings, so a second spelling of the same key
  // would not match.
  if (text.size() != 40 || !Hex::Decode(text) || Hex::Encode(*Hex::Decode(text)) != text)
    throw ApiError(400, "bad-fingerprint",
                   std::string("The field \"") + field + "\" must be 40 upper-case hexadecimal characters.");
  return text;
}

// A part of a customer's name as the card and the login record carry it.
std::string NamePart(const Json::Value& in, const char* field)
{
  const std::string text = Text(in, field, kNameLength);
  // Login converts the whole record to ISO-8859-2 and takes the result without a test; it relies
  // on this check having been made when the name was stored.
  if (!Latin2::FromUtf8(text))
    throw ApiError(400, "bad-name", std::string("The field \"") + field +
                                        "\" holds a character that ISO-8859-2 cannot hold.");
  // The "|" separates the parts of the login record, so a name holding one would blur where the
  // name ends.
  if (text.find('|') != std::string::npos || text.find_first_of("\r\n") != std::string::npos)
    throw ApiError(400, "bad-name", std::string("The field \"") + field + "\" must not hold \"|\" or line breaks.");
  return text;
}

// The BIO reads pem's own memory, which therefore has to outlive it, as it does within this call.
// The handle is empty when no certificate can be read, and callers must test it.
CertificateHandle CertificateFromPem(const std::string& pem)
{
  const BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return CertificateHandle(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Counts bytes, not characters: 16 bytes give a text of 32 hexadecimal digits.
std::string Random(size_t bytes)
{
  Bytes random(bytes);
  // RAND_bytes returns 1 on success only; otherwise the buffer must not be used as a challenge.
  // This is no ApiError, since the caller did nothing wrong: the server's exception handler
  // answers it with status 500.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("no random bytes");
  return Hex::Encode(random);
}

// For messages only, as in "CN=A B, O=Brenvik Bank". Subjects are compared in their structured
// form, so a comma or "=" inside a value cannot mislead a check.
std::string Quoted(const std::vector<std::pair<std::string, std::string>>& subject)
{
  std::string text;
  for (const auto& [field, value] : subject)
    text += (text.empty() ? "" : ", ") + field + "=" + value;
  return text;
}

// Gives the machine's local time without a zone, so it suits records and people; expiry is decided
// on the seconds instead. localtime_r fills a buffer of this call's own, which keeps threads
// apart.
std::string TimeText(std::int64_t seconds)
{
  const std::time_t time = static_cast<std::time_t>(seconds);
  struct tm parts = {};
  localtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Only reads the request. Its signature and key are judged in CheckCardKey, its subject by Enrol
// and Renew.
CertificateRequest ReadRequest(const Json::Value& in)
{
  auto request = CertificateRequest::FromArmour(Text(in, "request", kRequestLength));
  if (!request)
    throw ApiError(400, "bad-request",
                   "The field \"request\" is no PKCS#10 certificate request in the armour "
                   "\"-----BEGIN NEW CERTIFICATE REQUEST-----\".");
  return std::move(*request);
}

// The data folder, made private on the first run, with its cards/ folder.
const std::string& PreparedFolder(const std::string& folder)
{
  // Runs at every start: existing folders are no error, and the permissions are set anew each
  // time. Either call throws on failure, which ends the construction of the service.
  std::filesystem::create_directories(folder + "/cards");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  return folder;
}

// The answer's text: an object of these members.
std::string Answer(const ApiError::Members& members)
{
  // Takes the same kind of callback as ApiError, so Login and Order describe an answer once and
  // use it for acceptance and refusal alike.
  JsonWriter json;
  json.StartObject();
  members(json);
  return json.EndObject().TakeText();
}

}  // namespace

std::int64_t BankService::SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Members are initialised in the order the class declares them, not the order written here.
// PreparedFolder runs as part of authority_, so members that open files in the folder must be
// declared after it, and commits_ after store_, whose database it takes. committed_ is a second
// store on the same file, which lets Login and Order read without waiting for mutex_.
BankService::BankService(const std::string& dataFolder, Clock clock)
    : clock_(std::move(clock)),
      authority_(PreparedFolder(dataFolder)),
      store_(dataFolder + "/bank.sqlite"),
      commits_(store_.Db(), mutex_),
      committed_(dataFolder + "/bank.sqlite"),
      cards_(dataFolder + "/cards")
{
}

// Goes through clock_, as the expiry check does, so a clock given to the constructor governs
// recorded times and challenge lifetimes together.
std::string BankService::Now() const { return TimeText(clock_()); }

std::string BankService::Info()
{
  return JsonWriter()
      .StartObject()
      .Member("bank", kBankName)
      .Member("challengeSeconds", kChallengeSeconds)
      .Member("trustedCards", cards_.TrustedCount())
      .Member("authority", authority_.CertificatePem())
      .EndObject()
      .TakeText();
}

// The store is a parameter so that one lookup serves both store_ and committed_; the caller holds
// the lock that belongs to the one it passes. The row is returned by value and stays usable after
// that lock is released.
CustomerRow BankService::KnownCustomer(BankStore& store, const Json::Value& in)
{
  const std::string id = Text(in, "customer", 16);
  auto customer = store.Customer(id);
  if (!customer)
    throw ApiError(404, "unknown-customer", "The bank has no customer " + id + ".");
  return *customer;
}

CertificateRow BankService::ActiveCertificate(BankStore& store, const CustomerRow& customer)
{
  auto active = store.ActiveCertificate(customer.id);
  if (!active)
    throw ApiError(409, "no-certificate", "Customer " + customer.id + " has no valid certificate.");
  return *active;
}

// Shared by Enrol and Renew, which hold mutex_ because the last check reads store_. The checks
// build on each other: the key must be RSA with the fixed exponent before its modulus is used for
// the fingerprint and the attestation. The result names the attesting card for the certificate and
// enrolment rows.
std::string BankService::CheckCardKey(const CertificateRequest& request, const std::string& fingerprint,
                                      const Json::Value& in)
{
  const Bytes keySignature = HexField(in, "keySignature", kSignatureBytes);
  // Shows that the request's maker holds the private key. It says nothing about where that key is
  // kept; the attestation below answers for that.
  if (!request.SelfSignatureValid())
    throw ApiError(422, "bad-self-signature", "The request's signature does not verify with its own key.");
  const RsaKey key(request.PublicKey());
  if (!key.IsRsa() || !key.HasExponent65537() || key.Bits() < 1024)
    throw ApiError(422, "bad-key", "The request's key is no RSA key of 1024 bits or more with exponent 65537.");
  // The modulus is enough to tell keys apart here, because the exponent was just held to 65537,
  // the bytes 01 00 01.
  const std::string actual = RsaKey::Fingerprint(key.Modulus());
  if (actual != fingerprint)
    throw ApiError(422, "wrong-fingerprint",
                   "The fingerprint " + fingerprint + " is not the request key's, SHA-1(modulus || 01 00 01) = " +
                       actual + ".");
  const auto attester = cards_.Attester(key.Modulus(), keySignature);
  if (!attester) {
    throw ApiError(422, "bad-attestation",
                   cards_.TrustedCount() == 0
                       ? "The bank trusts no card yet: no attestation key in " + cards_.Folder() + "."
                       : "No card the bank trusts attested this key (the key signature does not verify).");
  }
  // The caller keeps mutex_ from here until the new certificate is stored, so two requests with
  // the same key cannot both pass. It also stops a renewal from reusing a key the bank has
  // certified.
  if (store_.CertificateByFingerprint(fingerprint))
    throw ApiError(409, "known-key", "The bank has already certified the key " + fingerprint + ".");
  return *attester;
}

// Most fields are read before the lock is taken, so a malformed body does not hold up other
// requests; keySignature is read under it, in CheckCardKey.
std::string BankService::Enrol(const Json::Value& body)
{
  const Json::Value& in = ParsedObject(body);
  const std::string givenName = NamePart(in, "givenName");
  const std::string surname = NamePart(in, "surname");
  const std::string fingerprint = Fingerprint(in, "fingerprint");
  const CertificateRequest request = ReadRequest(in);

  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string card = CheckCardKey(request, fingerprint, in);
  const std::string name = givenName + " " + surname;
  // Compared as an ordered list: the same four entries in another order, or with one more, are
  // refused. CN is the given name, one space and the surname, so "A" and "B" must appear as "A B".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CN", name}, {"O", kBankName}, {"OU", kBankUnit}, {"C", "PL"}};
  const auto subject = request.Subject();
  if (subject != expected)
    throw ApiError(422, "wrong-subject",
                   "The request's subject is \"" + Quoted(subject) + "\", not \"" + Quoted(expected) + "\".");

  const IssuedCertificate issued = authority_.Issue(request.SubjectName(), request.PublicKey());
  // The three rows belong together: a customer stored without a certificate would be turned away
  // by Challenge, Login and Order. They share one reading of the clock, so their times agree.
  Transaction transaction(store_.Db());
  const std::string at = Now();
  const std::string customer = store_.AddCustomer(givenName, surname, name, at);
  store_.AddCertificate({issued.serial, customer, fingerprint, issued.pem, "active", at, issued.notAfter, card, ""});
  store_.AddEnrolment(customer, "enrolment", fingerprint, issued.serial, card, at);
  transaction.Commit();
  return JsonWriter()
      .StartObject()
      .Member("customer", customer)
      .Member("name", name)
      .Member("fingerprint", fingerprint)
      .Member("serial", issued.serial)
      .Member("card", card)
      .Member("certificate", issued.pem)
      .Member("notAfter", issued.notAfter)
      .EndObject()
      .TakeText();
}

std::string BankService::Renew(const Json::Value& body)
{
  const Json::Value& in = ParsedObject(body);
  const std::string fingerprint = Fingerprint(in, "fingerprint");
  const CertificateRequest request = ReadRequest(in);
  const Bytes oldKeySignature = HexField(in, "oldKeySignature", kSignatureBytes);

  const std::lock_guard<std::mutex> lock(mutex_);
  const CustomerRow customer = KnownCustomer(store_, in);
  const CertificateRow active = ActiveCertificate(store_, customer);
  const std::string card = CheckCardKey(request, fingerprint, in);
  const CertificateHandle old = CertificateFromPem(active.pem);
  // The measure is the stored certificate, not a name sent in the body. The handle is tested
  // first, since a certificate that cannot be read has no subject to compare.
  if (!old || X509_NAME_cmp(X509_get_subject_name(old.get()), request.SubjectName()) != 0)
    throw ApiError(422, "wrong-subject", "The request's subject \"" + Quoted(request.Subject()) +
                                             "\" is not that of the certificate it renews.");
  // Ties the new key to the customer: the key being replaced must have signed the request's DER
  // bytes. The self-signature proves possession of the new key only, and the subject can be copied
  // from the old certificate.
  if (!RsaKey::Verifies(X509_get0_pubkey(old.get()), request.Der(), oldKeySignature))
    throw ApiError(422, "bad-old-key-signature",
                   "The request is not signed with the key it renews (" + active.fingerprint + ").");
  // The name word GenerateRequest adds is not checked: the plug-in reads it
  // back from the printed subject, and its reading spells some letters (ü,
  // ä) wrongly; the subject itself was compared above.

  const IssuedCertificate issued = authority_.Issue(request.SubjectName(), request.PublicKey());
  // Adding the new certificate and retiring the old one is a single change: halfway through, the
  // customer would have two active certificates. The retired one remains of use, as
  // UnsignedProblem looks for signatures made with it.
  Transaction transaction(store_.Db());
  const std::string at = Now();
  store_.AddCertificate({issued.serial, customer.id, fingerprint, issued.pem, "active", at, issued.notAfter, card, ""});
  store_.RetireCertificate(active.serial, issued.serial);
  store_.AddEnrolment(customer.id, "renewal", fingerprint, issued.serial, card, at);
  transaction.Commit();
  return JsonWriter()
      .StartObject()
      .Member("customer", customer.id)
      .Member("name", customer.name)
      .Member("fingerprint", fingerprint)
      .Member("oldFingerprint", active.fingerprint)
      .Member("serial", issued.serial)
      .Member("card", card)
      .Member("certificate", issued.pem)
      .Member("notAfter", issued.notAfter)
      .EndObject()
      .TakeText();
}

std::string BankService::Challenge(const Json::Value& body)
{
  const Json::Value& in = ParsedObject(body);
  const std::lock_guard<std::mutex> lock(mutex_);
  const CustomerRow customer = KnownCustomer(store_, in);
  // Called for its refusal alone: without a valid certificate no answer to the challenge could be
  // accepted.
  ActiveCertificate(store_, customer);
  const std::int64_t now = clock_();
  // The date is kept as text because Login rebuilds the signed record from it; formatting the
  // seconds again could give another text after a change of time zone. Date and expiry come from
  // one clock reading.
  const ChallengeRow challenge{Random(16), customer.id, TimeText(now), now + kChallengeSeconds, false};
  store_.AddChallenge(challenge);
  return JsonWriter()
      .StartObject()
      .Member("customer", customer.id)
      .Member("name", customer.name)
      .Member("challenge", challenge.value)
      .Member("date", challenge.date)
      .Member("expiresAt", TimeText(challenge.expiresAt))
      .Member("seconds", kChallengeSeconds)
      .EndObject()
      .TakeText();
}

// A certificate whose key cannot be had counts as not having signed; it is no error. Login and
// Order call this with and without the store's lock, so keys_ has to bear use by several threads
// at once.
bool BankService::SignedBy(const CertificateRow& certificate, const Bytes& data, const Bytes& signature)
{
  const CertificateKeys::Key key = keys_.Of(certificate.serial, certificate.pem);
  return key && RsaKey::Verifies(key.get(), data, signature);
}

// Finds the reason once the active certificate has failed. It may verify once for each retired
// certificate and reads store_, so it is called only for a refusal and only inside commits_.Write.
BankService::Refusal BankService::UnsignedProblem(const CertificateRow& active, const Bytes& data,
                                                  const Bytes& signature)
{
  for (const auto& row : store_.RetiredCertificates(active.customer)) {
    if (SignedBy(row, data, signature))
      return Refusal{"retired-key", "The signature was made with the retired key " + row.fingerprint + "."};
  }
  return Refusal{"bad-signature", "The signature does not verify with the customer's certificate (key " +
                                      active.fingerprint + ")."};
}

std::string BankService::Login(const Json::Value& body)
{
  const Json::Value& in = ParsedObject(body);
  const std::string value = Text(in, "challenge", 64);
  const Bytes signedData = HexField(in, "signedData", 4096);
  const Bytes signature = HexField(in, "signature", kSignatureBytes);
  const std::string kind = OptionalText(in, "kind", 16).value_or("login");
  if (kind != "login" && kind != "relogin")
    throw ApiError(400, "bad-field", "The field \"kind\" must be \"login\" or \"relogin\".");

  // A first look that turns hopeless answers away before any verifying. The certificate and the
  // challenge may change once the lock is released, so both are looked up again inside the write.
  std::unique_lock<std::mutex> reading(committedMutex_);
  const CustomerRow customer = KnownCustomer(committed_, in);
  CertificateRow active = ActiveCertificate(committed_, customer);
  const ChallengeRow challenge = OpenChallenge(committed_, customer, value);
  reading.unlock();

  // Rebuilt from the bank's own rows as customer|name|date|challenge, so the signature is judged
  // over what the bank asked and not over what the client claims to have signed.
  const std::string record = customer.id + "|" + customer.name + "|" + challenge.date + "|" + challenge.value;
  const Bytes expected = [&] {
    const std::string latin2 = *Latin2::FromUtf8(record);
    return Bytes(latin2.begin(), latin2.end());
  }();
  // Verified outside the store's lock, as an order is.
  const bool rightRecord = signedData == expected;
  // A wrong record skips the verification, since even a good signature over it would not count.
  bool signedByActive = rightRecord && SignedBy(active, expected, signature);
  const std::string details =
      JsonWriter()
          .StartObject()
          .Member("challenge", value)
          .Member("record", Latin2::ToUtf8(std::string(signedData.begin(), signedData.end())))
          .EndObject()
          .TakeText();
  // The empty fields, among them fingerprint, verdict and reason, are filled in during the write,
  // when the judgement is final.
  SignatureRecord login{customer.id, kind, Hex::Encode(signedData), Hex::Encode(signature), "", "", "", "", details};

  // Using the challenge up and recording the answer are one step: of two
  // answers at once, the second finds it used.
  std::optional<Refusal> refusal;
  std::int64_t id = 0;
  commits_.Write([&] {
    // Called for its refusals: the challenge may have been answered or have expired since the
    // first look. It throws before AddLogin, so such an answer leaves no login record.
    OpenChallenge(store_, customer, value);
    const CertificateRow current = ActiveCertificate(store_, customer);
    // Another serial means a renewal came in between. The earlier result then belongs to a retired
    // certificate, and the signature is verified again with the new one.
    if (current.serial != active.serial) {
      active = current;
      signedByActive = rightRecord && SignedBy(active, expected, signature);
    }
    if (!rightRecord)
      refusal = Refusal{"wrong-record", "The signed login record is not \"" + record + "\"."};
    else if (!signedByActive)
      refusal = UnsignedProblem(active, expected, signature);
    // Used up by a refused answer too: a challenge gets one judged answer, and another try needs a
    // new challenge.
    store_.UseChallenge(value);
    login.fingerprint = active.fingerprint;
    login.verdict = refusal ? "refused" : "verified";
    login.reason = refusal ? refusal->message : "";
    login.at = Now();
    id = store_.AddLogin(login);
  });
  // Captures copies, because a refusal carries this callback out of the call and runs it when the
  // server builds the answer.
  const ApiError::Members answer = [verdict = login.verdict, id, kind, customer, fingerprint = login.fingerprint,
                                    at = login.at](JsonWriter& json) {
    json.Member("verdict", verdict)
        .Member("record", id)
        .Member("kind", kind)
        .Member("customer", customer.id)
        .Member("name", customer.name)
        .Member("fingerprint", fingerprint)
        .Member("at", at);
  };
  if (refusal)
    throw ApiError(422, refusal->code, refusal->message, answer);
  return Answer(answer);
}

ChallengeRow BankService::OpenChallenge(BankStore& store, const CustomerRow& customer, const std::string& value)
{
  const auto challenge = store.Challenge(value);
  // A challenge given to another customer is answered like one that does not exist.
  if (!challenge || challenge->customer != customer.id)
    throw ApiError(404, "unknown-challenge", "The bank gave customer " + customer.id + " no challenge " + value + ".");
  if (challenge->used)
    throw ApiError(409, "challenge-used", "The challenge " + value + " has been answered already.");
  // The expiry second itself is too late: a challenge made at 1000 with a lifetime of 60 is good
  // at 1059 and refused at 1060. A used challenge has been reported as used before this, even if
  // it has expired as well.
  if (clock_() >= challenge->expiresAt)
    throw ApiError(410, "challenge-expired", "The challenge " + value + " expired at " +
                                                 TimeText(challenge->expiresAt) + ".");
  return *challenge;
}

std::string BankService::Order(const Json::Value& body)
{
  const Json::Value& in = ParsedObject(body);
  // The largest order takes 128000 hexadecimal digits, which fits well within the server's body
  // limit of 1048576 bytes.
  const Bytes order = HexField(in, "order", kOrderBytes);
  const Bytes signature = HexField(in, "signature", kSignatureBytes);
  const std::string kind = OptionalText(in, "kind", 16).value_or("sign");
  if (kind != "sign" && kind != "sign2")
    throw ApiError(400, "bad-field", "The field \"kind\" must be \"sign\" or \"sign2\".");

  std::unique_lock<std::mutex> reading(committedMutex_);
  const CustomerRow customer = KnownCustomer(committed_, in);
  CertificateRow active = ActiveCertificate(committed_, customer);
  reading.unlock();
  // Verifying and reading the order need nothing of the store: other
  // requests go on meanwhile.
  bool signedByActive = SignedBy(active, order, signature);
  // Shared so that copying the answer's callback copies a pointer and not the order. It is read
  // even when the signature fails, since the record and the refusal both show it.
  const auto text = std::make_shared<const OrderText>(std::string(order.begin(), order.end()));
  JsonWriter understood;
  text->Write(understood);
  SignatureRecord record{customer.id, kind, Hex::Encode(order), Hex::Encode(signature), "", "", "", "",
                         understood.TakeText()};

  // The replay check and the record are one step under the store's lock,
  // so that an order posted twice at once counts once, in one group or two.
  std::optional<Refusal> refusal;
  std::int64_t id = 0;
  commits_.Write([&] {
    // A renewal meanwhile retired the key verified with: judged afresh
    // against the certificate valid now.
    const CertificateRow current = ActiveCertificate(store_, customer);
    if (current.serial != active.serial) {
      active = current;
      signedByActive = SignedBy(active, order, signature);
    }
    if (!signedByActive)
      refusal = UnsignedProblem(active, order, signature);
    // Asked only after the signature holds, so a bad signature is reported as such even when the
    // order is unreadable too.
    if (!refusal && text->Problem())
      refusal = Refusal{"unreadable-order", "The signature verifies, but the bank cannot read the order: " +
                                                *text->Problem() + "."};
    // The same signed bytes again would carry out the same transfer again;
    // a customer who means to send it twice signs two orders with
    // references of their own.
    if (!refusal) {
      // dataHex was encoded from the decoded bytes, so posting the same order in lower-case digits
      // does not get it past this check. An order refused earlier does not block a later,
      // well-signed one.
      if (const auto accepted = store_.AcceptedOrder(customer.id, record.dataHex))
        refusal = Refusal{"order-replayed",
                          "The bank has accepted this order already (record " + std::to_string(*accepted) +
                              "); an order counts once.",
                          409};
    }
    // Set after the certificate may have been exchanged above, so the record names the key that
    // the verdict rests on.
    record.fingerprint = active.fingerprint;
    record.verdict = refusal ? "refused" : "verified";
    record.reason = refusal ? refusal->message : "";
    record.at = Now();
    id = store_.AddOrder(record);
  });
  // The refusal carries the answer beyond this call: it keeps the order
  // read, not the record's copy of its text.
  const ApiError::Members answer = [verdict = record.verdict, id, kind, customer = customer.id,
                                    fingerprint = record.fingerprint, at = record.at, text](JsonWriter& json) {
    json.Member("verdict", verdict)
        .Member("record", id)
        .Member("kind", kind)
        .Member("customer", customer)
        .Member("fingerprint", fingerprint)
        .Member("at", at)
        .Key("order");
    // Supplies the value for the "order" key just written; without it the object would be left
    // incomplete.
    text->Write(json);
  };
  // Thrown after the write, so the refusal is on record and the answer can give its number. The
  // status comes from the refusal because a replayed order is a conflict, 409, unlike the other
  // cases.
  if (refusal)
    throw ApiError(refusal->status, refusal->code, refusal->message, answer);
  return Answer(answer);
}

std::string BankService::Customer(const std::string& id)
{
  // Held over both reads, so the customer and the certificates listed come from the same state of
  // the store.
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto customer = store_.Customer(id);
  if (!customer)
    throw ApiError(404, "unknown-customer", "The bank has no customer " + id + ".");
  JsonWriter json;
  json.StartObject()
      .Member("customer", customer->id)
      .Member("givenName", customer->givenName)
      .Member("surname", customer->surname)
      .Member("name", customer->name)
      .Member("created", customer->created)
      .Key("certificates");
  store_.WriteCertificates(customer->id, json);
  return json.EndObject().TakeText();
}

// The customer is not looked up first, so an unknown one gets no 404 here. An empty id differs
// from none: the server passes nullopt only when the parameter is absent.
std::string BankService::Records(const std::optional<std::string>& customer)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  return store_.Records(customer);
}

}  // namespace qomet::bank
