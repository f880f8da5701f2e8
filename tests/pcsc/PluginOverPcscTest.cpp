// The installed plug-in, in the test host as a browser loads it, over our
// module over OpenSC, with two emulated cards in pcscd's virtual reader: it
// signs and logs in with a card's own key (checked with OpenSSL against the
// card's certificate), follows the card out of its reader and back, lets
// the card count wrong PINs and lock itself, and shows the reader window
// for two readers. A card as it comes from its issuer makes no keys, and
// holds none named as the plug-in names the keys it makes: the answers say so. One process: the plug-in keeps
// its card session and the stack's cards for the process.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/PcscStack.h"
#include "tests/support/TwoCardSuite.h"

namespace e2e {
namespace {

using qomet::test::PcscStack;

const std::string kOrder = "1:Kwota:5,00 PLN|2:Tytu\xB3:Czynsz|";
// The label OpenSC gives the key pair and certificate of a CAC card.
const std::string kCacKeyLabel = "CAC ID Certificate";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PluginOverPcsc : public qomet::test::TwoCardSuite<Page> {
protected:
    void SetUp() override
    {
        Page::SetUp();
        Answer("SetLanguage", {V::Int(1)});
        for (auto [name, card] : {std::pair<const char*, int>{"jan", jan}, {"ola", ola}}) {
            ASSERT_EQ(Answer("SetKey", {V::Str(name), V::Str(Hex(kCacKeyLabel)), V::Str(stack->At(card).fingerprint),
                                        V::Int(10)}),
                      "0");
        }
    }

    // Sign2 of kOrder with `name`'s key, the PIN typed at the prompt.
    std::string Sign2(const std::string& name, const std::string& pin, const std::string& shot = "")
    {
        UserScript customer([&](XUser& user) { EnterPin(user, pin, shot); });
        const std::string answer = Answer("Sign2", {V::Str(Hex(kOrder)), V::Str(name)});
        EXPECT_TRUE(customer.Join()) << customer.Failure();
        return answer;
    }

    static bool Verifies(int card, const std::string& data, const std::string& signatureHex)
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(stack->At(card).certificatePem.c_str(), "r"), std::fclose);
        if (!file)
            return false;
        std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                           X509_free);
        return certificate && keystest::VerifySha1(X509_get0_pubkey(certificate.get()),
                                                   std::vector<unsigned char>(data.begin(), data.end()),
                                                   keystest::Unhex(signatureHex));
    }
};

TEST_F(PluginOverPcsc, A_Sign2SignsWithTheCardsOwnKey)
{
    EXPECT_EQ(Answer("CheckCardStatus"), "55");
    const auto fields = Fields(Sign2("jan", "1234", "pcsc-sign2-prompt"));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1].size(), 512u);  // a 2048-bit key
    EXPECT_TRUE(Verifies(jan, kOrder, fields[1]));
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
}

TEST_F(PluginOverPcsc, B_LoginSignsTheLoginRecord)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        user.Screenshot("pcsc-login");
        Click(user, window, sign::LoginEntry(window));
        user.Type("1234");
        Click(user, window, sign::LoginSign(window));
        user.WaitClosed(window);
    });
    const std::string answer = Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex("jkowalski")),
                                                V::Str(Hex("Kowalski Jan")), V::Str("2027-01-02 20:00"),
                                                V::Str("5EED")});
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    ASSERT_EQ(fields.size(), 4u) << answer;
    EXPECT_EQ(fields[0], "0");
    const std::string record = "jkowalski|Kowalski Jan|2027-01-02 20:00|5EED";
    EXPECT_EQ(fields[1], Hex(record));
    EXPECT_TRUE(Verifies(jan, record, fields[2]));
}

// The emulator ended is the card pulled out of its reader.
TEST_F(PluginOverPcsc, C_CheckCardStatusFollowsTheCardOutAndIn)
{
    ASSERT_EQ(Fields(Sign2("jan", "1234"))[0], "0");
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
    stack->Remove(jan);
    EXPECT_EQ(Answer("CheckCardStatus"), "57");
    stack->Insert(jan);
    const auto fields = Fields(Sign2("jan", "1234"));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_TRUE(Verifies(jan, kOrder, fields[1]));
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
}

// Pulled while the signing dialog is open: the plug-in asks for the card,
// the dialog waits, and the card back in its reader signs.
TEST_F(PluginOverPcsc, D_ACardPulledDuringTheSignatureIsAskedFor)
{
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kEntry);
        user.Type("1234");
        stack->Remove(jan);
        Click(user, window, sign::kSign);
        ConfirmBox(user, {window.id}, "pcsc-sign-insert-card");
        if (!user.VisibleWindows().count(window.id))
            throw XUser::Failure("the signing dialog closed without the card");
        stack->Insert(jan);
        Click(user, window, sign::kSign);
        user.WaitClosed(window);
    });
    const auto fields = Fields(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}));
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_TRUE(Verifies(jan, kOrder, fields[2]));
}

// Two readers with a card each: the customer picks one. The card cannot
// generate a key pair (OpenSC's CAC driver has no key generation), so the
// request is refused with the card's error, and nothing is left on it.
TEST_F(PluginOverPcsc, E_GenerateNewRequestShowsBothReadersAndTheCardCannotMakeKeys)
{
    UserScript customer([](XUser& user) {
        ChooseReader(user, 0, "pcsc-select-reader");
        EnterPin(user, "1234", "pcsc-first-key-prompt");
    });
    const std::string answer = Answer("GenerateNewRequest", {V::Str(Hex("Jan")), V::Str(Hex("Kowalski"))});
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    EXPECT_EQ(answer, "32852");  // 32768 + CKR_FUNCTION_NOT_SUPPORTED
    const std::string objects = PcscStack::Run({"/usr/bin/pkcs11-tool", "--module", PcscStack::kOpenScModule,
                                                "--slot-index", "0", "--login", "--pin", "1234", "--list-objects"});
    size_t keys = 0;
    for (size_t at = objects.find("Private Key Object"); at != std::string::npos;
         at = objects.find("Private Key Object", at + 1))
        ++keys;
    EXPECT_EQ(keys, 1u) << objects;
}

// The certificate for a key the plug-in made: a card whose only key came
// from its issuer holds no key pair named by that fingerprint.
TEST_F(PluginOverPcsc, F_InsertNewCertificateFindsNoKeyItMade)
{
    WindowWatch watch;
    EXPECT_EQ(Answer("InsertNewCertificate", {V::Str(ReadFile(stack->At(jan).certificatePem)),
                                              V::Str(stack->At(jan).fingerprint), V::Str("")}),
              "48");
    EXPECT_TRUE(NoWindowShown(watch));
}

// The card counts the wrong PINs itself and locks itself on the third: the
// plug-in warns before the last try (the card's own flags say it is the
// last), says the PIN is locked and answers 64; a later call says so at once.
TEST_F(PluginOverPcsc, G_TheCardCountsWrongPinsAndLocksItself)
{
    UserScript customer([&](XUser& user) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            EnterPin(user, "000" + std::to_string(attempt), "pcsc-wrong-pin-" + std::to_string(attempt));
            ConfirmBox(user, {}, "pcsc-incorrect-password-" + std::to_string(attempt));
            if (stack->PinFailures(ola) != attempt + 1)
                throw XUser::Failure("the card did not count try " + std::to_string(attempt + 1));
        }
        ConfirmBox(user, {}, "pcsc-pin-locked");
    });
    const std::string answer = Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("ola")});
    EXPECT_TRUE(customer.Join()) << customer.Failure();
    EXPECT_EQ(answer, "64");
    EXPECT_EQ(stack->PinFailures(ola), 3);

    // Locked for good: said at once, the card not asked for a PIN.
    UserScript again([](XUser& user) { ConfirmBox(user, {}, "pcsc-pin-locked-again"); });
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("ola")}), "64");
    EXPECT_TRUE(again.Join()) << again.Failure();
    EXPECT_EQ(stack->PinFailures(ola), 3);
}

}  // namespace
}  // namespace e2e
