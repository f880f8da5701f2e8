// The script operations as a page calls them, through the host, on a
// throw-away virtual card behind the installed plug-in's PKCS#11 module, with
// the plug-in's real dialogs driven by real X input. The service itself is
// tested in tests/keys; here: the answers the page gets.

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "CloseBox.h"
#include "PluginHost.h"
#include "host/CHostLog.h"
#include "tests/keyboard/KeyboardLayout.h"
#include "tests/keys/DialogScript.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace {

using keystest::Hex;
using keystest::Unhex;
using Script = DialogScript;

constexpr int kCancel = 2;
constexpr int kOk = 1;
constexpr int kPinCurrent = 202, kPinNew = 203, kPinRepeat = 204;

std::vector<Script::Action> ChangeFromTo(const std::string& current, const std::string& fresh)
{
    return {Script::Click(kPinCurrent), Script::Type(current), Script::Click(kPinNew), Script::Type(fresh),
            Script::Click(kPinRepeat), Script::Type(fresh), Script::Click(kOk)};
}

std::string ShotPath(const std::string& name)
{
    const char* folder = std::getenv("QOMET_SHOTS");
    return std::string(folder ? folder : "/tmp") + "/bridge_" + name + ".png";
}

const std::string kOrder = "Kwota|100,00 PLN\nTytu\xB3|Op\xB3" "ata\n";

// One card, Jan's, with one key pair; registered by the page as "jan".
class Operations : public PageFixture {
protected:
    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        jan = cards->AddCard({"Jan", "1234", "87654321", qomet::test::KeySpec{}});
    }
    // The cards stay: the plug-in keeps its module loaded for the process.

    void SetUp() override
    {
        PageFixture::SetUp();
        ASSERT_EQ(Call("TestComponent").text, "OK|1,3,0,65");  // the toolkit runs from here on
    }

    std::string Answer(const std::string& method, const std::vector<V>& args = {})
    {
        const auto result = Call(method, args);
        EXPECT_TRUE(result.ok) << method;
        EXPECT_TRUE(result.textFromAllocator || result.text.empty()) << method;
        return result.text;
    }

    void Register()
    {
        const auto& key = *cards->At(jan).key;
        ASSERT_EQ(Answer("SetKey", {V::Str("jan"), V::Str(Hex(key.label)), V::Str(key.fingerprint), V::Int(10)}),
                  "0");
    }

    bool Verifies(const std::string& data, const std::string& signatureHex)
    {
        const auto key = keystest::PublicKey(cards->At(jan).key->modulus);
        return keystest::VerifySha1(key.get(), std::vector<unsigned char>(data.begin(), data.end()),
                                    Unhex(signatureHex));
    }

    static qomet::test::VirtualCard* cards;
    static int jan;
};

qomet::test::VirtualCard* Operations::cards = nullptr;
int Operations::jan = -1;

TEST_F(Operations, CheckCardStatusBeforeAnySession)
{
    EXPECT_EQ(Answer("CheckCardStatus"), "55");
}

TEST_F(Operations, SetKeyRegistersCardKeysOnly)
{
    EXPECT_EQ(Answer("SetKey", {V::Str("other"), V::Str("6B"), V::Str(std::string(40, 'B')), V::Int(5)}), "7");
    Register();
    // Registered again under the same name: updated in place.
    Register();
}

TEST_F(Operations, UnregisteredKeyAnswers34WithoutAWindow)
{
    Script none;
    none.On("", {Script::Record(), Script::Click(kCancel)});
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("nobody")}), "34");
    EXPECT_EQ(Answer("Sign", {V::Str("|nobody|"), V::Str("nobody"), V::Str(Hex(kOrder))}), "34");
    EXPECT_TRUE(none.handled.empty());
}

TEST_F(Operations, Sign2AnswersTheSignatureOnly)
{
    Register();
    Script script;
    script.On("CPasswordDialog", Script::Prompt("1234"));
    const std::string answer = Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")});
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(answer.compare(0, 2, "0|"), 0) << answer;
    const std::string signature = answer.substr(2);
    EXPECT_EQ(signature.find('|'), std::string::npos);
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(Verifies(kOrder, signature));
    // The session the signature opened stays for the next one.
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
}

TEST_F(Operations, Sign2CancelledAnswers8)
{
    Register();
    Script script;
    script.On("CPasswordDialog", {Script::Click(kCancel)});
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}), "8");
    EXPECT_TRUE(script.Finished());
}

TEST_F(Operations, SignAnswersKeyNameAndSignature)
{
    Register();
    Script script;
    std::vector<Script::Action> steps = {Script::Shot(ShotPath("sign"))};
    for (auto& step : Script::SignWith("1234")) {
        steps.push_back(step);
    }
    script.On("CSignDlg", steps);
    const std::string answer = Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))});
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(answer.compare(0, 6, "0|jan|"), 0) << answer;
    EXPECT_TRUE(Verifies(kOrder, answer.substr(6)));

    Script cancel;
    cancel.On("CSignDlg", {Script::Click(kCancel)});
    EXPECT_EQ(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}), "8");
    EXPECT_EQ(Answer("Sign", {V::Str("|"), V::Str("jan"), V::Str(Hex(kOrder))}), "35");
    EXPECT_EQ(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str("4G")}), "1");
}

TEST_F(Operations, LoginWithMalformedHexAnswers1BeforeAnyWindow)
{
    Register();
    Script none;
    none.On("", {Script::Record(), Script::Click(kCancel)});
    const std::string good = Hex(std::string("jan"));
    for (const auto& bad : {std::string("ABC"), std::string(""), std::string("4X"), std::string("6A 6B")}) {
        EXPECT_EQ(Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(bad), V::Str(good), V::Str("d"),
                                   V::Str("c")}),
                  "1")
            << bad;
        EXPECT_EQ(Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(good), V::Str(bad), V::Str("d"),
                                   V::Str("c")}),
                  "1")
            << bad;
    }
    EXPECT_EQ(Answer("GenerateNewRequest", {V::Str("616"), V::Str("6364")}), "1");
    EXPECT_EQ(Answer("GenerateNewRequest", {V::Str("6162"), V::Str("")}), "1");
    EXPECT_TRUE(none.handled.empty());
}

// Login answers what it signed; a ReLogin from the page while the login
// window is open answers 200; afterwards ReLogin runs.
TEST_F(Operations, LoginSignsTheRecordAndGuardsReLogin)
{
    Register();
    const std::string login = "jkowalski";
    const std::string name = "Jan Kowalski \xB1\xE6";
    const std::string date = "2026-12-23 11:30:00";
    const std::string challenge = "K7Q2-99";
    std::string nested;
    Script script;
    std::vector<Script::Action> steps = {Script::Run([&] {
        nested = host.Call(object, "ReLogin", {V::Str("|jan|"), V::Str("jan")}).text;
    })};
    for (auto& step : Script::SignWith("1234")) {
        steps.push_back(step);
    }
    script.On("CSignDlg", steps);
    const std::string answer = Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(login)),
                                                V::Str(Hex(name)), V::Str(date), V::Str(challenge)});
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(nested, "200");
    const std::string record = login + "|" + name + "|" + date + "|" + challenge;
    ASSERT_EQ(answer.compare(0, 2, "0|"), 0) << answer;
    const size_t second = answer.find('|', 2);
    const size_t third = answer.find('|', second + 1);
    ASSERT_NE(third, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(2, second - 2), Hex(record));
    EXPECT_TRUE(Verifies(record, answer.substr(second + 1, third - second - 1)));
    EXPECT_EQ(answer.substr(third + 1), "jan");

    Script again;
    again.On("CSignDlg", Script::SignWith("1234"));
    EXPECT_EQ(Answer("ReLogin", {V::Str("|jan|"), V::Str("jan")}), "0");
    EXPECT_TRUE(again.Finished());
}

// A page timer starts a second Login inside the first one's window: when
// the inner one ends, ReLogin is still refused while the outer one waits.
TEST_F(Operations, NestedLoginKeepsTheReLoginGuard)
{
    Register();
    const auto loginArgs = [](const std::string& challenge) {
        return std::vector<V>{V::Str("|jan|"), V::Str("jan"), V::Str(Hex(std::string("jan"))),
                              V::Str(Hex(std::string("Jan"))), V::Str("2026-12-23"), V::Str(challenge)};
    };
    std::string inner;
    std::string reLogin;
    Script script;
    script.On("CSignDlg", {Script::RunLater([&] { inner = host.Call(object, "Login", loginArgs("inner")).text; })})
        .On("CSignDlg", Script::SignWith("1234"));
    std::vector<Script::Action> outer = {Script::Run([&] {
        reLogin = host.Call(object, "ReLogin", {V::Str("|jan|"), V::Str("jan")}).text;
    })};
    for (auto& step : Script::SignWith("1234")) {
        outer.push_back(step);
    }
    script.On("CSignDlg", outer);
    const std::string answer = Answer("Login", loginArgs("outer"));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(inner.compare(0, 2, "0|"), 0) << inner;
    EXPECT_EQ(reLogin, "200");
    EXPECT_EQ(answer.compare(0, 2, "0|"), 0) << answer;
}

TEST_F(Operations, AddCardModel)
{
    EXPECT_EQ(Answer("AddCardModel", {V::Str("Brenvik Card 2")}), "0");
}

TEST_F(Operations, ShowKeyboardClosedAnswers8AndTheEndCode)
{
    Script script;
    script.On("CKeyboardDlg", {[](wxDialog& dialog) { SendCloseBox(dialog); }});
    EXPECT_EQ(Answer("ShowKeyboard"), "8|5101");  // wxID_CANCEL
    EXPECT_TRUE(script.Finished());
}

// Events reach the page also while a modal window runs its own loop.
TEST_F(Operations, EventsArriveWhileAModalWindowRuns)
{
    host.ClearGetURLCalls();
    bool deliveredWhileOpen = false;
    Script script;
    script.On("CKeyboardDlg",
              {Script::Run([&] {
                   std::thread sender([&] { EXPECT_TRUE(CNpapiHost::PostEvent("Gotowe: \"żółw\"", instance)); });
                   sender.join();
               }),
               [](wxDialog&) {}, [](wxDialog&) {},
               [&](wxDialog& dialog) {
                   deliveredWhileOpen = !host.getURLCalls().empty();
                   SendCloseBox(dialog);
               }});
    EXPECT_EQ(Answer("ShowKeyboard"), "8|5101");
    EXPECT_TRUE(deliveredWhileOpen);
    ASSERT_EQ(host.getURLCalls().size(), 1u);
    EXPECT_EQ(host.getURLCalls()[0].url,
              "javascript:QOMET_callback_native2js('Gotowe\\u003A\\u0020\\u0022\\u017C\\u00F3\\u0142w\\u0022')");
    EXPECT_EQ(host.getURLCalls()[0].instance, instance);
}

// Keys clicked with the mouse where the keyboard draws them, then Enter.
TEST_F(Operations, ShowKeyboardAnswersTheTypedText)
{
    std::vector<Script::Action> clicks;
    for (const char* key : {"p", "1", "n", "Enter"}) {
        const wxPoint centre = KeyCentre(key);
        clicks.push_back([centre](wxDialog& dialog) { DialogScript::active->input.ClickAt(dialog, centre); });
    }
    clicks.insert(clicks.begin() + 3, Script::Shot(ShotPath("keyboard")));
    Script script;
    script.On("CKeyboardDlg", clicks);
    EXPECT_EQ(Answer("ShowKeyboard"), "0|p1n");
    EXPECT_TRUE(script.Finished());
}

TEST_F(Operations, ChangePinAnswersTheCode)
{
    {
        Script script;
        script.On("CPinDlg", ChangeFromTo("1234", "4321"));
        EXPECT_EQ(Answer("ChangePIN"), "0");
        EXPECT_TRUE(script.Finished());
    }
    {
        Script script;
        script.On("CPinDlg", ChangeFromTo("4321", "1234"));
        EXPECT_EQ(Answer("ChangePIN"), "0");
        EXPECT_TRUE(script.Finished());
    }
    Script cancel;
    cancel.On("CPinDlg", {Script::Click(kCancel)});
    EXPECT_EQ(Answer("ChangePIN"), "8");
}

TEST_F(Operations, GenerateRequestWithoutCertificateAnswers201)
{
    // Jan's card holds a key pair but no certificate.
    Script none;
    none.On("", {Script::Record(), Script::Click(kCancel)});
    EXPECT_EQ(Answer("GenerateRequest"), "201");
    EXPECT_TRUE(none.handled.empty());
}

// The page calls Sign again while its signing window is open: a second
// window opens over the first; each call answers for its own window.
TEST_F(Operations, SignWhileASignWindowIsOpen)
{
    Register();
    std::string inner;
    Script script;
    script.On("CSignDlg", {Script::RunLater([&] {
                  inner = host.Call(object, "Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}).text;
              })})
        .On("CSignDlg", Script::SignWith("1234"))
        .On("CSignDlg", {Script::Click(kCancel)});
    EXPECT_EQ(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}), "8");
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(inner.compare(0, 6, "0|jan|"), 0) << inner;
    EXPECT_TRUE(Verifies(kOrder, inner.substr(6)));
}

bool AnyModalDialogOpen()
{
    for (auto node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal()) {
            return true;
        }
    }
    return false;
}

// The page goes away (NPP_Destroy) while its login window is open: the
// window ends as cancelled, the call answers 8, and the next page's ReLogin
// runs instead of answering 200.
TEST_F(Operations, PageGoneWhileItsWindowIsOpen)
{
    Register();
    Script script;
    script.On("CSignDlg", {Script::Run([&] {
                  EXPECT_EQ(host.DestroyInstance(instance), NPERR_NO_ERROR);
                  instance = nullptr;
              })});
    EXPECT_EQ(Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(std::string("jan"))),
                               V::Str(Hex(std::string("Jan"))), V::Str("2026-12-24"), V::Str("gone")}),
              "8");
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(AnyModalDialogOpen());

    NPP next = host.NewInstance();
    NPObject* page = host.ScriptableObject(next);
    ASSERT_NE(page, nullptr);
    Script again;
    again.On("CSignDlg", Script::SignWith("1234"));
    EXPECT_EQ(host.Call(page, "ReLogin", {V::Str("|jan|"), V::Str("jan")}).text, "0");
    EXPECT_TRUE(again.Finished());
    host.browserFuncs().releaseobject(page);
    host.DestroyInstance(next);
}

// Page A's window is open and page B's window opens over it; A goes away.
// B's window stays and signs; A's window then ends as cancelled.
TEST_F(Operations, PageGoneUnderAnotherPagesWindow)
{
    Register();
    NPP other = host.NewInstance();
    NPObject* otherPage = host.ScriptableObject(other);
    ASSERT_NE(otherPage, nullptr);
    std::string otherAnswer;
    Script script;
    script.On("CSignDlg", {Script::RunLater([&] {
                  otherAnswer =
                      host.Call(otherPage, "Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}).text;
              })});
    std::vector<Script::Action> inOther = {Script::Run([&] {
        host.DestroyInstance(instance);
        instance = nullptr;
    })};
    for (auto& step : Script::SignWith("1234")) {
        inOther.push_back(step);
    }
    script.On("CSignDlg", inOther);
    EXPECT_EQ(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}), "8");
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(otherAnswer.compare(0, 6, "0|jan|"), 0) << otherAnswer;
    EXPECT_TRUE(Verifies(kOrder, otherAnswer.substr(6)));
    EXPECT_FALSE(AnyModalDialogOpen());
    host.browserFuncs().releaseobject(otherPage);
    host.DestroyInstance(other);
}

// What a session writes to the log and to standard output never holds the
// PIN that was typed: into the prompt, into the signing window, into the
// PIN change. (A PIN with letters, so that no hex text can hold it by chance.)
TEST_F(Operations, SessionLogsHoldNoPin)
{
    Register();
    const std::string pin = "Zq7Wpx";
    CHostLog::Clear();
    testing::internal::CaptureStdout();
    // A second page comes and goes around the session: its life is logged.
    NPP other = host.NewInstance();
    {
        Script script;
        script.On("CPinDlg", ChangeFromTo("1234", pin));
        EXPECT_EQ(Answer("ChangePIN"), "0");
    }
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt(pin));
        EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}).compare(0, 2, "0|"), 0);
    }
    {
        Script script;
        script.On("CSignDlg", Script::SignWith(pin));
        EXPECT_EQ(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}).compare(0, 6, "0|jan|"), 0);
    }
    {
        Script script;
        script.On("CPinDlg", ChangeFromTo(pin, "1234"));
        EXPECT_EQ(Answer("ChangePIN"), "0");
    }
    host.DestroyInstance(other);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(pin), std::string::npos);
    const auto lines = CHostLog::Lines();
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.text.find(pin), std::string::npos) << line.text;
    }
}

// Last: the card leaves its reader under the open session.
TEST_F(Operations, CheckCardStatusAfterTheCardIsPulled)
{
    Register();
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("1234"));
        ASSERT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}).compare(0, 2, "0|"), 0);
    }
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
    cards->Remove(jan);
    const std::string pulled = Answer("CheckCardStatus");
    cards->Insert(jan);
    EXPECT_NE(pulled, "0");
    EXPECT_NE(pulled, "55");
    EXPECT_EQ(pulled.find('|'), std::string::npos) << pulled;
}

}  // namespace
