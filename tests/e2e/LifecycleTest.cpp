// The whole life of a customer's card key, as the bank's pages drive it, in
// order: a blank card gets its first PIN and first key with a certificate
// request; a test CA certifies it; the certificate goes onto the card; the key
// signs; a renewal makes a second key and request signed also by the old key;
// the renewal certificate replaces the old key pair. Checked with OpenSSL
// (`openssl req -verify`, in-process verification) and pkcs11-tool.

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

// The first test gives the blank card this PIN and the later ones type it. It must be longer than
// three characters, because the first test also enters its first three, "246", as a PIN that is
// too short.
const std::string kPin = "2468";
// The customer's name as the page sends it: ISO 8859-2 bytes.
const std::string kFirstName = "Zofia";
// In ISO 8859-2 the byte AF is Ż, F3 is ó and B3 is ł. The last escape can run straight into the
// next letter because k is not a hexadecimal digit.
const std::string kSecondName = "\xAF\xF3\xB3kiewska";        // Żółkiewska
// What the request must hold as common name: first name, one space, second name. Each of the three
// Polish letters takes two bytes here and one in the page's bytes, so a name passed on unconverted
// would not match.
const std::string kCommonName = "Zofia \xC5\xBB\xC3\xB3\xC5\x82kiewska";  // in UTF-8
// The literal is split after \xB3 because a hexadecimal escape takes in as many digits as follow:
// the a and d of "adka" would otherwise become part of it.
const std::string kOrder = "1:Kwota:12,50 PLN|2:Tytu\xB3:Sk\xB3" "adka|";

// What the steps hand on to the later ones.
struct Life {
    // Empty until the first key has been made, which is how later tests recognise that they have
    // nothing to work on.
    std::string firstFingerprint;
    std::string firstCertificate;  // PEM
    std::string secondFingerprint;
    // Kept beside its certificate so that the last test can have the same request certified a
    // second time.
    std::string secondRequest;
    std::string secondCertificate;
};

// A card object as pkcs11-tool lists it.
struct Listed {
    // The type is the text before " Object;". The id is kept as the tool prints it, so comparisons
    // with a fingerprint go through Upper.
    std::string type, label, id;
};

std::string StagedModule()
{
    return QOMET_STAGED_MODULE;
}

// Private keys need the login: the throw-away card's test PIN goes on
// pkcs11-tool's command line.
std::vector<Listed> ListObjects(unsigned long reader, const std::string& type)
{
    const std::string login = type == "privkey" ? " --login --pin " + kPin : "";
    // The reader number is used as the slot ID. Standard error is dropped so that only the listing
    // reaches the parser.
    const std::string command = qomet::test::VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " +
                                StagedModule() + " --slot " + std::to_string(reader) + login +
                                " --list-objects --type " + type + " 2>/dev/null";
    std::istringstream out(keystest::Run(command));
    std::vector<Listed> objects;
    for (std::string line; std::getline(out, line);) {
        // A header line starts a new object and the lines after it describe that object. "Public
        // Key Object; RSA" gives the type "Public Key", with label and id filled in as their lines
        // come.
        if (line.find(" Object;") != std::string::npos) {
            objects.push_back({line.substr(0, line.find(" Object;")), "", ""});
            continue;
        }
        // Text before the first header belongs to no object, and calling back() on an empty vector
        // is undefined.
        if (objects.empty())
            continue;
        // The split is at the first colon, so a value may hold colons itself. "  label:      AB"
        // becomes the name "label" and the value "AB" once the leading blanks are gone.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::string value = line.substr(colon + 1);
        // For a value of blanks only, find_first_not_of gives npos, and erasing up to npos leaves
        // an empty string.
        value.erase(0, value.find_first_not_of(' '));
        if (name == "label")
            objects.back().label = value;
        if (name == "ID")
            objects.back().id = value;
    }
    return objects;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // from 80 up would be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `openssl req -verify` on the request text, as the bank would run it.
bool OpensslVerifiesRequest(const std::string& request)
{
    // The run under the window manager goes on beside this one: a file of its own.
    const std::string path = ::testing::TempDir() + "qomet-e2e-request-" + std::to_string(getpid()) + ".pem";
    std::ofstream(path) << request;
    int status = -1;
    const std::string out = keystest::Run("openssl req -in " + path + " -noout -verify 2>&1", &status);
    std::remove(path.c_str());
    return status == 0 && out.find("verify OK") != std::string::npos;
}

// The armour: the begin line, Base64 lines of 64 characters (the last one
// shorter), the end line, line feeds only.
void ExpectArmour(const std::string& request)
{
    // Checked apart from the lines, because getline splits at line feeds only and would leave a
    // carriage return at the end of a line.
    EXPECT_EQ(request.find('\r'), std::string::npos);
    const std::string begin = "-----BEGIN NEW CERTIFICATE REQUEST-----\n";
    // The leading line feed is the one that ends the last Base64 line, so the body cut out below
    // has no trailing feed.
    const std::string end = "\n-----END NEW CERTIFICATE REQUEST-----\n";
    ASSERT_EQ(request.compare(0, begin.size(), begin), 0) << request;
    // Guards the subtractions below: the sizes are unsigned and would wrap round for a text
    // shorter than both marks. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    ASSERT_GE(request.size(), begin.size() + end.size());
    ASSERT_EQ(request.compare(request.size() - end.size(), end.size(), end), 0) << request;
    std::istringstream body(request.substr(begin.size(), request.size() - begin.size() - end.size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(body, line);)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The last line is left out: of three lines, 0 and 1 must be full. It may itself have 64
    // characters when the Base64 text fills it exactly.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
    EXPECT_GT(lines.back().size(), 0u);
    EXPECT_LE(lines.back().size(), 64u);
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The tests are steps of one story and rely on GoogleTest running them in the order they are
// defined. Each test gets a new fixture object, so the card and the results live in static
// members. Most later steps first assert the result they need, so a step run alone or after a
// failure stops there with a clear cause.
class Lifecycle : public Page {
protected:
    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        blank = cards->AddBlankCard();
        life = new Life;
    }

    void SetUp() override
    {
        Page::SetUp();
        // Language 1 is English. The scripts find the dialogs by the English titles in Faces.h, so
        // without this call they would wait for windows that never carry those names.
        Answer("SetLanguage", {V::Int(1)});
    }

    unsigned long Reader() const { return cards->At(blank).reader; }

    // Sign2 with a registered key, the PIN typed at the prompt; the signature.
    std::string SignWith(const std::string& name, const std::string& fingerprint)
    {
        // The second argument is the key's label in hex, the third its fingerprint as plain text.
        // Both come from the same string because the plug-in labels its keys with their
        // fingerprint, as the first-key test checks.
        EXPECT_EQ(Answer("SetKey", {V::Str(name), V::Str(Hex(fingerprint)), V::Str(fingerprint), V::Int(10)}), "0");
        // The script must be running before Sign2 is called: the call does not return until the
        // prompt has been answered.
        UserScript customer([](XUser& user) { EnterPin(user, kPin); });
        const auto fields = Fields(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str(name)}));
        EXPECT_TRUE(customer.Join()) << customer.Failure();
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded by
        // hand. The empty signature returned then fails the caller's verification too.
        if (fields.size() != 2 || fields[0] != "0") {
            ADD_FAILURE() << "Sign2 answered " << ::testing::PrintToString(fields);
            return {};
        }
        return fields[1];
    }

    static qomet::test::VirtualCard* cards;
    static int blank;
    static Life* life;
};

qomet::test::VirtualCard* Lifecycle::cards = nullptr;
int Lifecycle::blank = -1;
Life* Lifecycle::life = nullptr;

// One CA for the whole run, built on first use, so the first, the renewal and the duplicate
// certificate all have the same issuer.
keystest::TestCa& Ca()
{
    static keystest::TestCa ca;
    return ca;
}

// The three cases are an odd number of digits, an empty second name and characters that are not
// hexadecimal. They must be refused before the card is used, since the next test needs it still
// blank.
TEST_F(Lifecycle, A0_MalformedNameHexAnswers1WithoutAWindow)
{
    WindowWatch watch;
    EXPECT_EQ(Answer("GenerateNewRequest", {V::Str("5A6"), V::Str(Hex(kSecondName))}), "1");
    EXPECT_EQ(Answer("GenerateNewRequest", {V::Str(Hex(kFirstName)), V::Str("")}), "1");
    EXPECT_EQ(Answer("GenerateNewRequest", {V::Str("ZZ"), V::Str(Hex(kSecondName))}), "1");
    EXPECT_TRUE(NoWindowShown(watch));
}

TEST_F(Lifecycle, A_GenerateNewRequestOnABlankCard)
{
    UserScript customer([](XUser& user) {
        InitialiseCard(user, kPin, "card-initialization");
        // A wrong PIN: "Incorrect password", then the prompt again.
        EnterPin(user, "1357", "first-key-prompt");
        ConfirmBox(user, {}, "wrong-password-box");
        // Three characters: asked again at once, without a message.
        EnterPin(user, "246");
        // Gives a message box or a new prompt time to appear. Looking at once could find neither
        // and prove nothing.
        XUser::Pause(500);
        const auto next = user.VisibleWindows();
        // The count is tested first, so begin() is dereferenced only when there is a window.
        // Exactly one window also rules out a message box beside the prompt.
        if (next.size() != 1 || user.Geometry(*next.begin()).title != prompt::kTitle)
            throw XUser::Failure("after a 3-character PIN the prompt did not come back alone");
        EnterPin(user, kPin, "first-key-third-prompt");
    });
    const std::string answer =
        Answer("GenerateNewRequest", {V::Str(Hex(kFirstName)), V::Str(Hex(kSecondName))});
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    // The answer is the code, the fingerprint twice, the request and the card's signature over the
    // new key. This must be an ASSERT because the fields are indexed below.
    ASSERT_EQ(fields.size(), 5u) << answer;
    ASSERT_EQ(fields[0], "0");
    const std::string& fingerprint = fields[1];
    EXPECT_EQ(fields[2], fingerprint);
    const std::string& request = fields[3];
    const std::string& keySignature = fields[4];

    ExpectArmour(request);
    EXPECT_TRUE(OpensslVerifiesRequest(request)) << request;
    const auto parsed = keystest::ParseRequest(request);
    ASSERT_TRUE(parsed);
    // The comparison fixes the order of the entries and their string types as well as the text.
    EXPECT_EQ(keystest::SubjectEntries(X509_REQ_get_subject_name(parsed.get())),
              (std::vector<std::string>{"CN=" + kCommonName + "(BMPSTRING)", "O=Brenvik Bank(BMPSTRING)",
                                        "OU=Brenvik Corvelink(BMPSTRING)", "C=PL(PRINTABLESTRING)"}));
    const auto modulus = keystest::RsaModulus(X509_REQ_get0_pubkey(parsed.get()));
    // The fingerprint is computed afresh from the key inside the request, which ties the answer to
    // the key that is to be certified.
    EXPECT_EQ(fingerprint, qomet::test::VirtualCard::Fingerprint(modulus));

    // The card vouches for the key: its attestation key signed modulus || 01 00 01.
    cards->Refresh();
    const auto attestation = keystest::PublicKeyFromPem(cards->AttestationPublicKeyPem(blank));
    auto attested = modulus;
    // 01 00 01 is the public exponent 65537, high byte first.
    attested.insert(attested.end(), {0x01, 0x00, 0x01});
    // 256 hexadecimal digits are 128 bytes, the size of a signature by a 1024-bit RSA key.
    EXPECT_EQ(keySignature.size(), 256u);
    EXPECT_TRUE(keystest::VerifySha1(attestation.get(), attested, keystest::Unhex(keySignature)));

    // On the card: the key pair under the fingerprint, no certificate yet.
    for (const char* type : {"pubkey", "privkey"}) {
        const auto keys = ListObjects(Reader(), type);
        ASSERT_EQ(keys.size(), 1u) << type;
        EXPECT_EQ(keys[0].label, fingerprint) << type;
        EXPECT_EQ(Upper(keys[0].id), fingerprint) << type;
    }
    EXPECT_TRUE(ListObjects(Reader(), "cert").empty());

    // Stored at the very end: if an ASSERT above fails, these stay empty and the later steps stop
    // at their own check.
    life->firstFingerprint = fingerprint;
    life->firstCertificate = Ca().Issue(parsed.get());
}

TEST_F(Lifecycle, B_GenerateRequestWithoutACertificateAnswers201BeforeThePin)
{
    ASSERT_FALSE(life->firstFingerprint.empty()) << "needs the first key";
    WindowWatch watch;
    // No customer script runs here, so a PIN prompt would find nobody to answer it.
    EXPECT_EQ(Answer("GenerateRequest"), "201");
    EXPECT_TRUE(NoWindowShown(watch));
}

TEST_F(Lifecycle, C_InsertNewCertificateStoresItUnderTheKey)
{
    ASSERT_FALSE(life->firstCertificate.empty()) << "needs the first request";
    UserScript customer([](XUser& user) { EnterPin(user, kPin); });
    EXPECT_EQ(Answer("InsertNewCertificate", {V::Str(life->firstCertificate), V::Str(life->firstFingerprint),
                                              V::Str("ignored")}),
              "0");
    ASSERT_TRUE(customer.Join()) << customer.Failure();

    const auto certificates = ListObjects(Reader(), "cert");
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].label, life->firstFingerprint);
    // In PKCS#11 a certificate is matched to its private key by an equal ID, so the ID counts as
    // much as the label.
    EXPECT_EQ(Upper(certificates[0].id), life->firstFingerprint);
}

TEST_F(Lifecycle, C2_ACertificateWithoutItsBeginLineAnswers41AfterThePin)
{
    ASSERT_FALSE(life->firstCertificate.empty());
    std::string text = life->firstCertificate;
    // Removes everything up to and including the first line feed, that is, the begin line. The
    // rest of the certificate stays intact.
    text.erase(0, text.find('\n') + 1);
    UserScript customer([](XUser& user) { EnterPin(user, kPin); });
    EXPECT_EQ(Answer("InsertNewCertificate", {V::Str(text), V::Str(life->firstFingerprint), V::Str("")}), "41");
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    // Still the one certificate from the step before: the refused call added nothing.
    EXPECT_EQ(ListObjects(Reader(), "cert").size(), 1u);
}

TEST_F(Lifecycle, D_TheCertifiedKeySigns)
{
    ASSERT_FALSE(life->firstCertificate.empty());
    const std::string signature = SignWith("zofia", life->firstFingerprint);
    const auto certificate = keystest::TestCa::ParsePem(life->firstCertificate);
    ASSERT_TRUE(certificate);
    // The key is taken from the certificate, not from the card, so this shows that the certificate
    // fits the key that signed. The signed data are the order's decoded bytes, not the hex text
    // that was sent.
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(certificate.get()), Bytes(kOrder), keystest::Unhex(signature)));
}

TEST_F(Lifecycle, E_GenerateRequestRenewsWithTheOldSubjectAndTheOldKey)
{
    ASSERT_FALSE(life->firstCertificate.empty());
    UserScript customer([](XUser& user) { EnterPin(user, kPin, "renewal-prompt"); });
    const std::string answer = Answer("GenerateRequest", {});
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    ASSERT_EQ(fields.size(), 7u) << answer;
    ASSERT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1], fields[2]);
    const std::string& fingerprint = fields[2];
    // A renewal makes a new key; the same fingerprint would mean that the old one had been
    // certified again.
    EXPECT_NE(fingerprint, life->firstFingerprint);
    const std::string& request = fields[3];
    ExpectArmour(request);
    EXPECT_TRUE(OpensslVerifiesRequest(request)) << request;

    const auto parsed = keystest::ParseRequest(request);
    ASSERT_TRUE(parsed);
    const auto old = keystest::TestCa::ParsePem(life->firstCertificate);
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(parsed.get()), X509_get_subject_name(old.get())), 0);
    EXPECT_EQ(fingerprint, qomet::test::VirtualCard::Fingerprint(keystest::RsaModulus(X509_REQ_get0_pubkey(parsed.get()))));
    // The old key signed the DER request (SHA-1, PKCS#1 v1.5).
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(old.get()), keystest::RequestDer(parsed.get()),
                                     keystest::Unhex(fields[5])));
    // The first word of the common name, in hex as the page sent it.
    EXPECT_EQ(fields[6], Hex(kFirstName));

    // The old pair stays on the card beside the new one until the renewal certificate is inserted.
    EXPECT_EQ(ListObjects(Reader(), "pubkey").size(), 2u);
    life->secondFingerprint = fingerprint;
    life->secondRequest = request;
    life->secondCertificate = Ca().Issue(parsed.get());
}

TEST_F(Lifecycle, F_InsertCertificateReplacesTheOldKeyPair)
{
    ASSERT_FALSE(life->secondCertificate.empty()) << "needs the renewal request";
    UserScript customer([](XUser& user) { EnterPin(user, kPin); });
    EXPECT_EQ(Answer("InsertCertificate", {V::Str(life->secondCertificate), V::Str(life->firstFingerprint),
                                           V::Str(life->firstFingerprint), V::Str("x"),
                                           V::Str(life->secondFingerprint), V::Str("y")}),
              "0");
    ASSERT_TRUE(customer.Join()) << customer.Failure();

    const auto certificates = ListObjects(Reader(), "cert");
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].label, life->secondFingerprint);
    for (const char* type : {"pubkey", "privkey"}) {
        const auto keys = ListObjects(Reader(), type);
        ASSERT_EQ(keys.size(), 1u) << type;
        EXPECT_EQ(keys[0].label, life->secondFingerprint) << type;
    }

    // The new key is registered under a name of its own. Signing with it after the replacement
    // shows that the pair left on the card is the one the certificate belongs to.
    const std::string signature = SignWith("zofia2", life->secondFingerprint);
    const auto certificate = keystest::TestCa::ParsePem(life->secondCertificate);
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(certificate.get()), Bytes(kOrder), keystest::Unhex(signature)));
}

TEST_F(Lifecycle, G_GenerateRequestWithTwoCertificatesAnswers201)
{
    ASSERT_FALSE(life->secondRequest.empty());
    // A second certificate for the same key, as a bank might issue by mistake.
    const auto parsed = keystest::ParseRequest(life->secondRequest);
    UserScript customer([](XUser& user) { EnterPin(user, kPin); });
    EXPECT_EQ(Answer("InsertNewCertificate", {V::Str(Ca().Issue(parsed.get())), V::Str(life->secondFingerprint),
                                              V::Str("")}),
              "0");
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ASSERT_EQ(ListObjects(Reader(), "cert").size(), 2u);

    // The watch starts only now, because storing the second certificate has just shown a PIN
    // prompt. Two certificates get the same code as none, again before any PIN.
    WindowWatch watch;
    EXPECT_EQ(Answer("GenerateRequest"), "201");
    EXPECT_TRUE(NoWindowShown(watch));
}

}  // namespace
}  // namespace e2e
