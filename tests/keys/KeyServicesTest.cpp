// The key services' own rules on throw-away virtual cards through our PKCS#11
// module, with every window answered from a script: which windows an
// operation opens in which order, what it answers, and what it leaves of its
// card session. No window system is needed.
#include "keys/CKeysStorageComp.h"
#include "codes/ResultCode.h"
#include "tests/keys/ScriptedWindows.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"
#include "text/MessageId.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Answer = ScriptedWindows::Answer;
using Shown = std::vector<std::string>;

const std::string kOrder = "Kwota|100,00 PLN\n";

// A service wired to scripted windows, on its own set of cards; the service
// goes first, so that it unloads the module before the cards go.
struct Scene {
    // The card comes before the registration, because the hex label and the fingerprint of "k" are
    // read from the key made on it. With keyCard false no key is registered at all, which is what
    // the blank-card tests need.
    explicit Scene(bool keyCard = true, bool blankCard = false)
    {
        if (keyCard) {
            card = cards.AddCard({"Jan", "1234", "", qomet::test::KeySpec{}});
            const qomet::test::CardKey& key = *cards.At(card).key;
            EXPECT_EQ(service.AddKey("k", keystest::Hex(key.label).c_str(), key.fingerprint.c_str(), 10),
                      rc::kOk);
        }
        if (blankCard)
            cards.AddBlankCard();
        // Fills in the service's windows before an operation can ask for one; a test that wants a
        // window missing removes it afterwards.
        windows.Wire(service.dialogs);
    }

    // Drops the output texts: the tests that use it look at the code, the windows and the session.
    int NewRequest()
    {
        String copy, fingerprint, keySignature, request;
        int flag = 1;
        return service.GenNewRequest("Jan Kowalski", 12, copy, fingerprint, keySignature, request, flag);
    }

    // Checks against the modulus held by the virtual card, not against anything the service
    // reports. Needs a scene with a key card.
    bool Verifies(const std::string& data, const String& signatureHex) const
    {
        const auto key = keystest::PublicKey(cards.At(card).key->modulus);
        return keystest::VerifySha1(key.get(), std::vector<unsigned char>(data.begin(), data.end()),
                                    keystest::Unhex(signatureHex));
    }

    qomet::test::VirtualCard cards;
    // Stays -1 when no key card was added, so it must not be used as an index then.
    int card = -1;
    ScriptedWindows windows;
    CKeysStorageComp service;
};

// Box(964) is "message 964", the form in which the scripted windows list a message box.
std::string Box(int message)
{
    return "message " + std::to_string(message);
}

TEST(KeyServices, CardPinLoopAsksUntilTheCardAnswersAndClosesItsSession)
{
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        int code;
        Shown shown;
    };
    const Case cases[] = {
        {"right PIN", {ScriptedWindows::Typed({"1234"})}, rc::kOk, {"pin"}},
        {"cancelled", {ScriptedWindows::Cancelled()}, rc::kCancelled, {"pin"}},
        {"wrong, then right",
         {ScriptedWindows::Typed({"1111"}), ScriptedWindows::Typed({"1234"})},
         rc::kOk,
         {"pin", Box(msg::box::kIncorrectPassword), "pin"}},
        {"wrong until locked",
         {ScriptedWindows::Typed({"1111"}), ScriptedWindows::Typed({"2222"}), ScriptedWindows::Typed({"3333"})},
         rc::kPinLocked,
         {"pin", Box(msg::box::kIncorrectPassword), "pin", Box(msg::box::kFinalTry), "pin", Box(msg::box::kPinLocked)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.windows.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(scene.NewRequest(), c.code);
        EXPECT_EQ(scene.windows.shown, c.shown);
        EXPECT_EQ(scene.service.GetCardStatus(), rc::kNoSession);
    }
}

// A call the page makes while the PIN prompt is open takes the card over: the
// operation must not log in on the card now open, nor close the session the
// nested call left.
TEST(KeyServices, ANestedCallReplacingTheSessionEndsTheOperationWithoutClosingIt)
{
    Scene scene;
    // The first prompt takes "1234" and runs the callback while it is open. ChangePIN inside it
    // takes the second answer, Cancelled, and leaves its own session behind. The outer operation
    // then ends with kNoSession although its PIN was right.
    scene.windows.answers = {
        ScriptedWindows::Typed({"1234"}, [&] { EXPECT_EQ(scene.service.ChangePIN(), rc::kCancelled); }),
        ScriptedWindows::Cancelled()};
    EXPECT_EQ(scene.NewRequest(), rc::kNoSession);
    EXPECT_EQ(scene.windows.shown, (Shown{"pin", "pin-change"}));
    // kOk means that a session is open, here the one from the nested ChangePIN.
    EXPECT_EQ(scene.service.GetCardStatus(), rc::kOk);
}

// A PIN change leaves its session open whatever its end.
TEST(KeyServices, ChangePinCodesAndWindows)
{
    struct Case {
        const char* name;
        Answer answer;
        int code;
        Shown shown;
    };
    const Case cases[] = {
        {"changed", ScriptedWindows::Typed({"1234", "4321"}), rc::kOk, {"pin-change"}},
        {"wrong current PIN", ScriptedWindows::Typed({"1111", "4321"}), rc::kWrongPin,
         {"pin-change", Box(msg::box::kIncorrectPassword)}},
        {"cancelled", ScriptedWindows::Cancelled(), rc::kCancelled, {"pin-change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.windows.answers = {c.answer};
        EXPECT_EQ(scene.service.ChangePIN(), c.code);
        EXPECT_EQ(scene.windows.shown, c.shown);
        EXPECT_EQ(scene.service.GetCardStatus(), rc::kOk);
    }
    Scene scene;
    scene.windows.answers = {ScriptedWindows::Typed({"1234", "4321"}), ScriptedWindows::Typed({"4321"})};
    ASSERT_EQ(scene.service.ChangePIN(), rc::kOk);
    EXPECT_EQ(scene.NewRequest(), rc::kOk);  // the new PIN logs in
}

// A locked PIN is said before anything is asked, and no PIN is asked for.
TEST(KeyServices, ALockedCardIsSaidWithoutAPrompt)
{
    struct Case {
        const char* name;
        bool pukLocked;
        int changeCode;
    };
    const Case cases[] = {{"PIN locked", false, rc::kPinLocked}, {"PIN and PUK locked", true, rc::kPinAndPukLocked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        keystest::LockPins("Jan", true, c.pukLocked);
        EXPECT_EQ(scene.service.ChangePIN(), c.changeCode);
        EXPECT_EQ(scene.NewRequest(), rc::kPinLocked);
        String signature, chosen;
        EXPECT_EQ(scene.service.Sign(nullptr, "k", 2, keystest::Hex(kOrder).c_str(), signature, chosen),
                  rc::kPinLocked);
        EXPECT_EQ(scene.windows.shown, (Shown{Box(msg::box::kPinLocked), Box(msg::box::kPinLocked), Box(msg::box::kPinLocked)}));
    }
}

TEST(KeyServices, ABlankCardGetsItsFirstPinBeforeTheKey)
{
    {
        // The inner block ends this scene, with its module and cards, before the next one is set
        // up. Of the two answers the first sets the PIN and the second logs in with it.
        Scene scene(false, true);
        scene.windows.answers = {ScriptedWindows::Typed({"2468"}), ScriptedWindows::Typed({"2468"})};
        EXPECT_EQ(scene.NewRequest(), rc::kOk);
        EXPECT_EQ(scene.windows.shown, (Shown{"first-pin", "pin"}));
        EXPECT_EQ(scene.service.GetCardStatus(), rc::kNoSession);
    }
    Scene scene(false, true);
    scene.windows.answers = {ScriptedWindows::Cancelled()};
    // Cancelling the first PIN must leave no session, in contrast to a cancelled PIN change.
    EXPECT_EQ(scene.service.InitializeCard(1), rc::kCancelled);
    EXPECT_EQ(scene.windows.shown, Shown{"first-pin"});
    EXPECT_EQ(scene.service.GetCardStatus(), rc::kNoSession);
}

TEST(KeyServices, SigningDialogOutcomes)
{
    String signature, chosen;
    {
        Scene scene;
        scene.windows.answers = {ScriptedWindows::Typed({"1234"})};
        // With 1 as the third argument the PIN comes from the signing dialog itself, so no
        // separate prompt is listed.
        ASSERT_EQ(scene.service.Sign("|k|", "k", 1, keystest::Hex(kOrder).c_str(), signature, chosen), rc::kOk);
        EXPECT_EQ(scene.windows.shown, Shown{"sign-order"});
        EXPECT_EQ(chosen, "k");
        EXPECT_TRUE(scene.Verifies(kOrder, signature));
    }
    // No answers are queued for this scene, and a dialog that finds none ends as cancelled.
    Scene scene;
    // Emptied so that results of the successful signing above cannot pass for results of the
    // cancelled one.
    signature.clear();
    chosen.clear();
    EXPECT_EQ(scene.service.Sign("|k|", "k", 1, keystest::Hex(kOrder).c_str(), signature, chosen), rc::kCancelled);
    EXPECT_TRUE(chosen.empty());  // a cancelled order names no key
    String signedData;
    EXPECT_EQ(scene.service.LoginRecord("|k|", "k", "challenge", "login", "Jan", "2026", signedData, signature, chosen),
              rc::kCancelled);
    EXPECT_EQ(chosen, "k");  // a cancelled login does
    // The signed data is built before the dialog ends, so it is there after a cancel too. The
    // challenge goes last: 5 + 3 + 4 + 9 characters and three separators make 24 bytes. Only the
    // length is compared.
    EXPECT_EQ(keystest::Unhex(signedData.c_str()).size(), std::string("login|Jan|2026|challenge").size());
    EXPECT_EQ(scene.windows.shown, (Shown{"sign-order", "sign-login"}));
}

TEST(KeyServices, DirectSigningAsksForThePinOfEachAttempt)
{
    Scene scene;
    scene.windows.answers = {ScriptedWindows::Typed({"1111"}), ScriptedWindows::Typed({"1234"})};
    String signature, chosen;
    ASSERT_EQ(scene.service.Sign(nullptr, "k", 2, keystest::Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_EQ(scene.windows.shown, (Shown{"key-pin", Box(msg::box::kIncorrectPassword), "key-pin"}));
    EXPECT_TRUE(scene.Verifies(kOrder, signature));
}

// A registry built without one of its windows: the operation that needs it
// ends as cancelled and shows nothing; without message boxes it runs as
// before, silently.
TEST(KeyServices, MissingWindowsEndTheOperationCancelled)
{
    // Plain function pointers suffice because the lambdas in the table capture nothing; they get
    // the registry or the scene as an argument.
    struct Case {
        const char* name;
        bool blankCard;
        void (*unwire)(KeyDialogs&);
        int (*operation)(Scene&);
    };
    const Case cases[] = {
        {"PIN prompt", false, [](KeyDialogs& d) { d.pinPrompt = nullptr; },
         [](Scene& s) { return s.NewRequest(); }},
        {"PIN change", false, [](KeyDialogs& d) { d.pinChange = nullptr; },
         [](Scene& s) { return s.service.ChangePIN(); }},
        {"first PIN", true, [](KeyDialogs& d) { d.cardInitialisation = nullptr; },
         [](Scene& s) { return s.service.InitializeCard(1); }},
        {"signing dialog", false, [](KeyDialogs& d) { d.signingDialog = nullptr; },
         [](Scene& s) {
             String signature, chosen;
             return s.service.Sign("|k|", "k", 1, "41", signature, chosen);
         }},
        {"login dialog", false, [](KeyDialogs& d) { d.signingDialog = nullptr; },
         [](Scene& s) {
             String signature, chosen;
             return s.service.ReLoginRandom("|k|", "k", signature, chosen);
         }},
        {"key PIN prompt", false, [](KeyDialogs& d) { d.promptFunction = nullptr; },
         [](Scene& s) {
             String signature, chosen;
             return s.service.Sign(nullptr, "k", 2, "41", signature, chosen);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(!c.blankCard, c.blankCard);
        c.unwire(scene.service.dialogs);
        // An answer is waiting on purpose: with an empty list a window that did open would end as
        // cancelled too, and the code alone would not tell the two apart.
        scene.windows.answers = {ScriptedWindows::Typed({"1234", "4321"})};
        EXPECT_EQ(c.operation(scene), rc::kCancelled);
        EXPECT_TRUE(scene.windows.shown.empty());
    }
    Scene scene;
    // The wrong PIN is still followed by a second prompt; just the box between them is gone.
    scene.service.dialogs.messages = nullptr;
    scene.windows.answers = {ScriptedWindows::Typed({"1111"}), ScriptedWindows::Typed({"1234"})};
    EXPECT_EQ(scene.NewRequest(), rc::kOk);
    EXPECT_EQ(scene.windows.shown, (Shown{"pin", "pin"}));
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs before InitGoogleTest, which removes its own flags from argv, so the check sees the
    // arguments as the process got them. If it fails no test runs, and the exit code is 127.
    if (!qomet::test::VirtualCard::OnModuleSearchPath(argv))
        return 127;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
