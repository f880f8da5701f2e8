// Signing and login as a bank's page does them: the installed plug-in in the
// test host, a virtual card with a key pair, the plug-in's dialogs answered
// by real X input from the customer's thread, every signature checked with
// OpenSSL against the card's public key.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

// An order as the bank sends it: ISO 8859-2 bytes ("Tytuł", "Opłata").
const std::string kOrder =
    "1:Kwota:100,00 PLN|2:Tytu\xB3:Op\xB3" "ata za fakture 7\nmarzec|_IDENTYFIKACJA|9:Ref:X-17|";
// Jan's card is created with this PIN and SignWithPin types it, so card and customer stay in step.
// It must hold decimal digits only: the on-screen keyboard test clicks one key per character and
// works out the key as digit - '0'.
const std::string kPin = "1234";

// Throws unless the dialog shows the face of that size.
void CheckFace(const XUser::Window& window, int height, const std::string& face)
{
    // These checks run inside the customer's script, so they throw instead of using a gtest
    // assertion. The exception ends the script, and the test then sees Join() return false and
    // prints Failure().
    if (window.width != sign::kWidth || window.height != height)
        throw XUser::Failure("the " + face + " face is " + std::to_string(window.width) + "x" +
                             std::to_string(window.height));
}

// A login face: as wide as every face, at least as high as laid out, higher
// by the lines its texts need in the page's language.
void CheckGrowingFace(const XUser::Window& window, int height, const std::string& face)
{
    // The width must match exactly; only extra height is accepted. Because the height varies,
    // scripts take their click points on these faces from functions of the window, such as
    // sign::LoginEntry(window), not from constants.
    if (window.width != sign::kWidth || window.height < height)
        throw XUser::Failure("the " + face + " face is " + std::to_string(window.width) + "x" +
                             std::to_string(window.height));
}

// Types the PIN into the face's entry, presses its sign button, waits until
// the dialog has closed.
void SignWithPin(XUser& user, const XUser::Window& window, Point entry = sign::kEntry, Point button = sign::kSign)
{
    // The click puts the keyboard focus into the entry before any key is sent. The default points
    // belong to the folded order face; the unfolded, login and re-login faces must pass their own.
    Click(user, window, entry);
    user.Type(kPin);
    Click(user, window, button);
    // Throws if the dialog stays, as it does after a wrong PIN, so this helper only suits a PIN
    // that is expected to work. Tests of wrong PINs click and type for themselves.
    user.WaitClosed(window);
}

// Fixture with two virtual cards shared by the whole suite. A call that opens a window blocks the
// test's thread until the window is answered, so each test starts its UserScript before the call
// and joins it afterwards. Answers are split with Fields and signatures checked with Verifies. A
// PIN locked in one test stays locked for the tests after it.
class Signing : public Page {
protected:
    // Runs once, before the first SetUp, which already needs the index in jan to register Jan's
    // key. Ola has a card of her own so that the test which locks a PIN leaves Jan's card usable.
    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        jan = cards->AddCard({"Jan", kPin, "87654321", qomet::test::KeySpec{}});
        ola = cards->AddCard({"Ola", "5678", "56785678", qomet::test::KeySpec{}});
    }
    // The cards stay for the process: the plug-in keeps the module loaded.

    void SetUp() override
    {
        // The base set-up comes first, since Answer needs the page. Most scripts then find their
        // windows by fixed titles, which hold for language 1; TheFacesInPolish switches to 0, so
        // the language is set before every test.
        Page::SetUp();
        Answer("SetLanguage", {V::Int(1)});
        Register("jan", jan);
    }

    // Ties the name the page uses for a key to the label and fingerprint of the key on the card. A
    // failed ASSERT_EQ returns only from this function; called from SetUp it also makes gtest skip
    // the test body, but called from a test body it lets that test run on.
    void Register(const std::string& name, int card)
    {
        const auto& key = *cards->At(card).key;
        ASSERT_EQ(Answer("SetKey", {V::Str(name), V::Str(Hex(key.label)), V::Str(key.fingerprint), V::Int(10)}),
                  "0");
    }

    // Jan's order in the signing dialog, as the page asks for it.
    std::string SignOrder(const std::string& order = kOrder)
    {
        // Blocks until the dialog is closed and returns the raw answer: three fields after
        // signing, or a bare code such as "8" after Cancel. Hex carries bytes such as \xB3 and the
        // newline through the call unchanged.
        return Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(order))});
    }

    // Jan's login with the bank's time stamp and challenge.
    std::string LoginAnswer(const std::string& time, const std::string& challenge)
    {
        // Login and name travel as hex, time and challenge as plain text. The record that gets
        // signed joins the four decoded values with '|', so a test must build its expected text
        // from the decoded forms.
        return Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex("jkowalski")),
                                V::Str(Hex("Kowalski Jan")), V::Str(time), V::Str(challenge)});
    }

    // "0|key|signature" with Jan's signature over kOrder.
    static void ExpectOrderSigned(const std::vector<std::string>& fields)
    {
        // The size check guards the indexing below. Being an ASSERT in a helper, it leaves only
        // the helper, so callers make this their last step or must check for themselves before
        // going on.
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], "0");
        EXPECT_TRUE(Verifies(jan, kOrder, fields[2]));
    }

    // Takes the data as raw bytes but the signature as hex, the form the plug-in answers in.
    // Passing Hex(order) as data would fail, because the plug-in signs the decoded order. The
    // public key is rebuilt from the card's modulus, so the check does not rely on anything the
    // plug-in reports.
    static bool Verifies(int card, const std::string& data, const std::string& signatureHex)
    {
        const auto key = keystest::PublicKey(cards->At(card).key->modulus);
        return keystest::VerifySha1(key.get(), std::vector<unsigned char>(data.begin(), data.end()),
                                    keystest::Unhex(signatureHex));
    }

    // Static because gtest builds a new fixture object for each test, while SetUpTestSuite runs
    // without any object.
    static qomet::test::VirtualCard* cards;
    static int jan, ola;
};

qomet::test::VirtualCard* Signing::cards = nullptr;
// -1 stands for no card until SetUpTestSuite stores the real index.
int Signing::jan = -1;
int Signing::ola = -1;

TEST_F(Signing, Sign2AsksForThePinOnlyAndSignsTheDecodedOrder)
{
    UserScript customer([](XUser& user) {
        // Sign2 must go straight to the PIN prompt, so the script fails if it finds the signing
        // dialog instead.
        if (user.IsShown(sign::kTitle))
            throw XUser::Failure("the signing dialog showed");
        EnterPin(user, kPin, "sign2-prompt");
    });
    const std::string answer = Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")});
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    // Sign2 answers only code and signature, so the signature is fields[1]. Sign puts the key's
    // name between them, which moves it to fields[2].
    ASSERT_EQ(fields.size(), 2u) << answer;
    EXPECT_EQ(fields[0], "0");
    // 256 hex digits are 128 bytes, the signature length of a 1024-bit RSA key.
    EXPECT_EQ(fields[1].size(), 256u);
    EXPECT_TRUE(Verifies(jan, kOrder, fields[1]));
}

TEST_F(Signing, Sign2CancelledAtThePromptAnswers8)
{
    // The same answer, 8, is expected from every cancelled dialog in this suite.
    UserScript customer([](XUser& user) { CancelPin(user); });
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}), "8");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

// The customer's own failure path: a script that ends while the prompt
// still waits fails soon, naming the window, with a screenshot, and the
// window is closed for it, so the call returns.
TEST_F(Signing, AScriptThatEndsWithThePromptOpenFailsNamingItAndTheCallReturns)
{
    // Taken before the script starts, so the bound below covers the script's one second of
    // patience, the closing of the window and the return of the call.
    const auto start = std::chrono::steady_clock::now();
    UserScript customer([](XUser& user) { user.WaitWindow(prompt::kTitle); }, std::chrono::seconds(1));
    // The window is closed on the customer's behalf, which the plug-in reports just like a cancel
    // by hand.
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}), "8");
    // Here the script is meant to fail: Join() must return false, and the text must name the
    // window that was left open.
    EXPECT_FALSE(customer.Join());
    EXPECT_EQ(customer.Failure(), "the script ended with \"Please enter password:\" still open");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Screenshots are written only when this variable names a folder, so the file is looked for
    // only then. Its name is "failure-" followed by the name of the running test.
    if (const char* shots = std::getenv("QOMET_E2E_SHOTS")) {
        EXPECT_TRUE(std::filesystem::exists(std::string(shots) + "/failure-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png"));
    }
}

TEST_F(Signing, Sign2WithAnUnregisteredKeyAnswers34WithoutAWindow)
{
    // The watch is made before the first call so that it covers both. No customer script runs,
    // because neither call may open a window that needs an answer.
    WindowWatch watch;
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("nobody")}), "34");
    EXPECT_EQ(Answer("Sign", {V::Str("|nobody|"), V::Str("nobody"), V::Str(Hex(kOrder))}), "34");
    EXPECT_TRUE(NoWindowShown(watch));
}

TEST_F(Signing, Sign2WrongPinIsAskedAgain)
{
    // All three steps happen within one Sign2 call: the wrong PIN brings a message box and then a
    // new prompt, not an error answer. The script ends with the right PIN, because Jan's card is
    // shared and three wrong PINs lock a card.
    UserScript customer([](XUser& user) {
        EnterPin(user, "9999");
        ConfirmBox(user, {}, "sign2-incorrect-password");
        EnterPin(user, kPin);
    });
    const auto fields = Fields(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}));
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_TRUE(Verifies(jan, kOrder, fields[1]));
}

TEST_F(Signing, SignOpensFoldedAndSignsWithThePinTypedInTheWindow)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        // The size is checked before anything is clicked, since the default points of SignWithPin
        // fit only the folded face.
        CheckFace(window, sign::kFoldedHeight, "folded order");
        user.Screenshot("sign-folded");
        SignWithPin(user, window);
    });
    const std::string answer = SignOrder();
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    ASSERT_EQ(fields.size(), 3u) << answer;
    EXPECT_EQ(fields[0], "0");
    // The second field names the key that signed. ExpectOrderSigned does not look at it, so it is
    // checked here.
    EXPECT_EQ(fields[1], "jan");
    EXPECT_TRUE(Verifies(jan, kOrder, fields[2]));
}

TEST_F(Signing, SignUnfoldsTheOrderAndSignsFromTheUnfoldedFace)
{
    UserScript customer([](XUser& user) {
        auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kDetails);
        // The dialog keeps its window and only changes size, so the script waits for the new size
        // instead of a new window. The unfolded click points are valid only after this returns.
        window = user.WaitSize(window, sign::kWidth, sign::kUnfoldedHeight);
        user.Screenshot("sign-unfolded-table");
        Click(user, window, sign::kSignedRadio);
        user.Screenshot("sign-unfolded-being-signed");
        SignWithPin(user, window, sign::kUnfoldedEntry, sign::kUnfoldedSign);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ExpectOrderSigned(fields);
}

// Orders of several parts and multi-line orders, shown unfolded; the
// customer looks and cancels. The first window opens folded and the
// customer unfolds it; the next opens unfolded, as the customer left the last.
TEST_F(Signing, SeveralOrdersAndMultilineOrdersShowUnfolded)
{
    // The string is split after \xB3 because a hex escape takes in every hex digit that follows:
    // written in one piece, \xB3ata would be read as the escape \xB3a and the letters "ta".
    const std::vector<std::pair<std::string, std::string>> orders = {
        {"two-orders", "_ZLECENIE_|1:Kwota:10,00 PLN|_ZLECENIE_|1:Kwota:20,00 PLN|2:Tytu\xB3:Czynsz|"},
        {"multiline", "MULTILINE|1:a:Przelew na konto\n|_ZLECENIE_|2:b:Zap\xB3" "ata|"},
    };
    // The tests before this one may have left the dialog unfolded, yet the first window here must
    // open folded: the state is expected to last from one call to the next within a test, not
    // across tests.
    bool first = true;
    for (const auto& [name, order] : orders) {
        // The script gets its own copies of both values. A structured binding cannot be captured
        // by its plain name in C++17, hence name = name.
        UserScript customer([name = name, first](XUser& user) {
            auto window = user.WaitWindow(sign::kTitle);
            if (first) {
                CheckFace(window, sign::kFoldedHeight, "folded order");
                Click(user, window, sign::kDetails);
                window = user.WaitSize(window, sign::kWidth, sign::kUnfoldedHeight);
            } else {
                CheckFace(window, sign::kUnfoldedHeight, "order unfolded as left");
            }
            user.Screenshot("order-" + name);
            Click(user, window, {255, 322});  // Cancel, unfolded
            user.WaitClosed(window);
        });
        EXPECT_EQ(SignOrder(order), "8") << name;
        EXPECT_TRUE(customer.Join()) << name << ": " << customer.Failure();
        // Changed only after Join(), and from here on each window is expected to open unfolded.
        first = false;
    }
}

TEST_F(Signing, SignCancelledAnswers8)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kCancel);
        user.WaitClosed(window);
    });
    EXPECT_EQ(SignOrder(), "8");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

TEST_F(Signing, WrongPinInTheWindowEmptiesTheEntryAndTheRightOneSigns)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kEntry);
        user.Type("4321");
        Click(user, window, sign::kSign);
        // The dialog's id is handed over as a window already known, so that the message box is not
        // confused with the dialog still open beneath it.
        ConfirmBox(user, {window.id}, "sign-incorrect-password");
        if (!user.VisibleWindows().count(window.id))
            throw XUser::Failure("the signing dialog closed after a wrong PIN");
        user.Screenshot("sign-after-wrong-pin");
        // Typed into an entry that was not emptied, this would be a wrong PIN again.
        SignWithPin(user, window);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ExpectOrderSigned(fields);
}

TEST_F(Signing, CallsFromThePageWhileTheSigningDialogIsOpenAnswerWithACode)
{
    // Written by the page's timer while the dialog is open and read only after Join(), when the
    // script and the nested calls are over.
    std::string status, unknownKey;
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        // Neither nested call needs the customer, so the script can wait here for both to finish
        // before it signs. A call that opened a prompt would have to go through PostPageTimer
        // instead.
        OnPageTimer([&] {
            status = NestedAnswer("CheckCardStatus");
            unknownKey = NestedAnswer("Sign2", {V::Str(Hex(kOrder)), V::Str("nobody")});
        });
        SignWithPin(user, window);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    // Either code will do: the point is that a call made during the open dialog gets an answer at
    // all and leaves the outer signature intact.
    EXPECT_TRUE(status == "0" || status == "55") << status;
    EXPECT_EQ(unknownKey, "34");
    ExpectOrderSigned(fields);
}

TEST_F(Signing, KeysRegisteredAndAnOrderSignedFromWithinTheSigningDialogLeaveItWorking)
{
    // Differs from kOrder so that each signature can be matched to its own order; a mix-up of the
    // inner and outer call would fail one of the two checks.
    const std::string inner = "1:Kwota:7,00 PLN|";
    std::vector<std::string> registered;
    std::string nested;
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        // The page's timer: many more keys (the registry grows under the
        // open dialog), then a second signature with its own PIN prompt.
        const auto call = PostPageTimer([&] {
            for (int i = 0; i < 40; ++i)
                registered.push_back(NestedAnswer("SetKey", {V::Str("k" + std::to_string(i)), V::Str(Hex("label")),
                                                             V::Str(std::string(40, 'A')), V::Int(10)}));
            nested = NestedAnswer("Sign2", {V::Str(Hex(inner)), V::Str("jan")});
        });
        // The nested Sign2 waits for this PIN. That is why the timer was only posted above: had
        // the script waited for the call to end first, the two would have waited for each other.
        EnterPin(user, kPin, "nested-prompt-over-sign");
        // The nested call must have returned before the outer dialog is used again, and nested and
        // registered are complete from here on.
        Finished(call);
        SignWithPin(user, window);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    EXPECT_EQ(registered, std::vector<std::string>(40, "0"));
    const auto nestedFields = Fields(nested);
    ASSERT_EQ(nestedFields.size(), 2u) << nested;
    EXPECT_TRUE(Verifies(jan, inner, nestedFields[1]));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "0");
    // The open dialog must still be using Jan's key after forty more were registered.
    EXPECT_EQ(fields[1], "jan");
    EXPECT_TRUE(Verifies(jan, kOrder, fields[2]));
}

TEST_F(Signing, LoginSignsTheLoginRecord)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        CheckGrowingFace(window, sign::kLoginHeight, "login");
        user.Screenshot("login");
        SignWithPin(user, window, sign::LoginEntry(window), sign::LoginSign(window));
    });
    const std::string answer = LoginAnswer("2026-12-23 11:40", "C4A11E7");
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    const auto fields = Fields(answer);
    // Unlike Sign, Login answers four fields: the code, the record in hex, the signature and,
    // last, the key's name.
    ASSERT_EQ(fields.size(), 4u) << answer;
    EXPECT_EQ(fields[0], "0");
    // The decoded login, name, time and challenge in the order of the call. The answer carries
    // this record in hex, but the signature is made over its raw bytes.
    const std::string record = "jkowalski|Kowalski Jan|2026-12-23 11:40|C4A11E7";
    EXPECT_EQ(fields[1], Hex(record));
    EXPECT_TRUE(Verifies(jan, record, fields[2]));
    EXPECT_EQ(fields[3], "jan");
}

TEST_F(Signing, LoginWithMalformedHexAnswers1WithoutAWindow)
{
    WindowWatch watch;
    // "6A6" has three hex digits, one and a half bytes, so it cannot be decoded. The other
    // arguments are well formed, which leaves this one as the cause of the 1.
    EXPECT_EQ(Answer("Login", {V::Str("|jan|"), V::Str("jan"), V::Str("6A6"), V::Str(Hex("Jan")), V::Str("d"),
                               V::Str("c")}),
              "1");
    EXPECT_TRUE(NoWindowShown(watch));
}

TEST_F(Signing, ReLoginSignsAFreshChallengeInTheReLoginFace)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kReLoginTitle);
        CheckGrowingFace(window, sign::kReLoginHeight, "re-login");
        user.Screenshot("relogin");
        SignWithPin(user, window, sign::ReLoginEntry(window), sign::ReLoginSign(window));
    });
    // ReLogin answers the bare code and no signature, so there is nothing here to verify against
    // the card.
    EXPECT_EQ(Answer("ReLogin", {V::Str("|jan|"), V::Str("jan")}), "0");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

TEST_F(Signing, ReLoginWhileTheLoginDialogIsOpenAnswers200)
{
    std::string nested;
    std::set<std::string> titlesDuringNested;
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        // Taken once the login dialog is up, so any difference after the nested call is a window
        // that call opened. Window ids are compared, not titles.
        const auto before = user.VisibleWindows();
        OnPageTimer([&] { nested = NestedAnswer("ReLogin", {V::Str("|jan|"), V::Str("jan")}); });
        if (user.VisibleWindows() != before)
            throw XUser::Failure("the nested ReLogin opened a window");
        SignWithPin(user, window, sign::LoginEntry(window), sign::LoginSign(window));
    });
    const auto fields = Fields(LoginAnswer("2026-12-23 11:45", "77"));
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    EXPECT_EQ(nested, "200");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "0");
    // The refused ReLogin must not disturb the outer Login, whose signature still has to match its
    // own time and challenge.
    EXPECT_TRUE(Verifies(jan, "jkowalski|Kowalski Jan|2026-12-23 11:45|77", fields[2]));

    // After the Login the guard is down again: ReLogin asks for the PIN
    // ("&Sign" is the default button: Return in the entry signs).
    UserScript again([](XUser& user) {
        const auto window = user.WaitWindow(sign::kReLoginTitle);
        Click(user, window, sign::ReLoginEntry(window));
        user.Type(kPin);
        user.Key("Return");
        user.WaitClosed(window);
    });
    EXPECT_EQ(Answer("ReLogin", {V::Str("|jan|"), V::Str("jan")}), "0");
    EXPECT_TRUE(again.Join()) << again.Failure();
}

TEST_F(Signing, ThePinTypedOnTheOnScreenKeyboardSigns)
{
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kKeyboard);
        const auto keys = user.WaitWindow(keyboard::kTitle);
        for (char digit : kPin)
            Click(user, keys, keyboard::Digit(digit - '0'));
        user.Screenshot("sign-on-screen-keyboard");
        // Enter closes only the keyboard, leaving the PIN in the dialog's entry. The order is
        // signed by the dialog's own button, clicked once the keyboard has gone.
        Click(user, keys, keyboard::kEnter);
        user.WaitClosed(keys);
        Click(user, window, sign::kSign);
        user.WaitClosed(window);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ExpectOrderSigned(fields);
}

TEST_F(Signing, ShowKeyboardAnswersTheTextTypedWithTheMouse)
{
    UserScript customer([](XUser& user) {
        const auto keys = user.WaitWindow(keyboard::kTitle);
        user.Screenshot("show-keyboard");
        Click(user, keys, keyboard::kShift);
        Click(user, keys, keyboard::HomeRow(0));  // A (Shift is one-shot)
        Click(user, keys, keyboard::HomeRow(0));  // a
        Click(user, keys, keyboard::kSpace);
        Click(user, keys, keyboard::Digit(7));
        Click(user, keys, keyboard::kEnter);
        user.WaitClosed(keys);
    });
    // Shift and the first key give "A", then come "a", a space and "7"; Enter ends the input and
    // adds no character.
    EXPECT_EQ(Answer("ShowKeyboard"), "0|Aa 7");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

TEST_F(Signing, ShowKeyboardClosedByItsCloseBoxAnswers8AndTheEndCode)
{
    UserScript customer([](XUser& user) {
        const auto keys = user.WaitWindow(keyboard::kTitle);
        // A digit is typed before closing to show that the text is dropped: the answer holds only
        // the two codes.
        Click(user, keys, keyboard::Digit(1));
        user.Close(keys);
        user.WaitClosed(keys);
    });
    EXPECT_EQ(Answer("ShowKeyboard"), "8|5101");  // the toolkit's cancel code
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

// Polish, the pages' default language: the faces with their Polish letters.
TEST_F(Signing, TheFacesInPolish)
{
    // Overrides the language chosen in SetUp. The title constants no longer fit, so the scripts
    // below use WaitNewWindow with an empty set, which takes any visible window; each window must
    // therefore be closed before the next script starts.
    Answer("SetLanguage", {V::Int(0)});
    UserScript order([](XUser& user) {
        auto window = user.WaitNewWindow({});
        CheckFace(window, sign::kFoldedHeight, "folded order");
        user.Screenshot("pl-sign-folded");
        Click(user, window, sign::kDetails);
        window = user.WaitSize(window, sign::kWidth, sign::kUnfoldedHeight);
        user.Screenshot("pl-sign-unfolded");
        SignWithPin(user, window, sign::kUnfoldedEntry, sign::kUnfoldedSign);
    });
    const auto fields = Fields(SignOrder());
    ASSERT_TRUE(order.Join()) << order.Failure();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_TRUE(Verifies(jan, kOrder, fields[2]));

    UserScript login([](XUser& user) {
        const auto window = user.WaitNewWindow({});
        CheckGrowingFace(window, sign::kLoginHeight, "login");
        user.Screenshot("pl-login");
        // Login and re-login are only looked at and cancelled, so no PIN is typed on these faces.
        Click(user, window, sign::LoginCancel(window));
        user.WaitClosed(window);
    });
    EXPECT_EQ(LoginAnswer("2026-12-23 12:00", "1"), "8");
    EXPECT_TRUE(login.Join()) << login.Failure();

    UserScript relogin([](XUser& user) {
        const auto window = user.WaitNewWindow({});
        user.Screenshot("pl-relogin");
        Click(user, window, sign::ReLoginCancel(window));
        user.WaitClosed(window);
    });
    EXPECT_EQ(Answer("ReLogin", {V::Str("|jan|"), V::Str("jan")}), "8");
    EXPECT_TRUE(relogin.Join()) << relogin.Failure();
}

// Last: it locks Ola's card for good.
TEST_F(Signing, ThreeWrongPinsLockTheCardAndCloseTheWindow)
{
    // Only this test needs Ola's key, so it is registered here and not in SetUp.
    Register("ola", ola);
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            Click(user, window, sign::kEntry);
            // Types 0001, 0002 and 0003, none of which is Ola's 5678. The entry is clicked anew
            // each round because the message box took the focus in between.
            user.Type("000" + std::to_string(attempt));
            Click(user, window, sign::kSign);
            // The second wrong PIN says one try is left, the third that the PIN is locked.
            ConfirmBox(user, {window.id}, attempt == 3 ? "sign-pin-locked" : "sign-wrong-pin-" + std::to_string(attempt));
            if (attempt == 3)
                break;  // locked: the window closes
            if (!user.VisibleWindows().count(window.id))
                throw XUser::Failure("the signing dialog closed after wrong PIN " + std::to_string(attempt));
        }
        user.WaitClosed(window);
    });
    // The same code that ChangePIN answers for a card whose PIN is locked.
    EXPECT_EQ(Answer("Sign", {V::Str("|ola|"), V::Str("ola"), V::Str(Hex(kOrder))}), "64");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

}  // namespace
}  // namespace e2e
