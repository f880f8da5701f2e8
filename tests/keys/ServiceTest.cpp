// The key and signature service on throw-away virtual cards through our
// PKCS#11 module, with its real dialogs driven by real X input.
#include "keys/CKeysStorageComp.h"
#include "codes/ResultCode.h"
#include "tests/keys/DialogScript.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"
#include "text/CMyString.h"
#include "ui/CReaderChoice.h"
#include "ui/CWxKeyDialogs.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using keystest::Hex;
using keystest::Unhex;
using Script = DialogScript;

// pkcs11-tool loads our module; in a sanitizer build the module needs the
// sanitizer runtime, which the tool itself does not bring (the fixture
// library names it).
#ifdef QOMET_SANITIZER_PRELOAD
const std::string kToolEnvironment =
    "LD_PRELOAD='" QOMET_SANITIZER_PRELOAD "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
#else
const std::string kToolEnvironment;
#endif

namespace {

constexpr int kSignPassword = 213;  // the signing dialog's password entry
constexpr int kSignButton = 1;
constexpr int kCancel = 2;
constexpr int kOk = 1;
constexpr int kPromptEntry = 201;   // the password dialog's entry
constexpr int kPinCurrent = 202, kPinNew = 203, kPinRepeat = 204;
// Control ids are unique within one window, not across them: 204 is the repeat field both here and
// in the PIN change, and 1 is the sign button as well as OK.
constexpr int kFirstPin = 205, kFirstPinRepeat = 204;

std::string ShotPath(const std::string& name)
{
    const char* folder = std::getenv("QOMET_SHOTS");
    const std::string where = folder ? folder : "/tmp";
    std::filesystem::create_directories(where);
    return where + "/keys_" + name + ".png";
}

std::vector<Script::Action> Then(std::vector<Script::Action> first,
                                 const std::vector<Script::Action>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<Script::Action> Acknowledge()
{
    return {Script::Record(), Script::PressAnyButton()};
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The service's messages in English, the language of the texts the tests read.
class EnglishMessages : public ::testing::Environment {
    // The language is one static value for the whole process: 0 is Polish, 1 English and 2 German
    // in these tests. A test that switches it must put it back, or the tests after it read the
    // wrong texts.
    void SetUp() override { CMyString::m_iType = 1; }
};
// Registering from a static initialiser puts the environment in place before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kEnglish =
    ::testing::AddGlobalTestEnvironment(new EnglishMessages);

// Gives each test fresh virtual cards and a service wired to the real windows. A test adds cards,
// queues the answers in a Script, calls the service, and then checks the code, the windows met and
// what is on the card. The answers must be queued before the call, which does not return until its
// windows are closed.
class Service : public ::testing::Test {
protected:
    void TearDown() override { service.reset(); }  // unloads the module before the cards go

    // A card holding one key pair, registered as "name" with label and
    // fingerprint as the card gives them.
    int AddKeyCard(const std::string& label, const std::string& pin, const std::string& name,
                   bool certificate = false)
    {
        qomet::test::KeySpec key;
        key.certificate = certificate;
        const int index = cards.AddCard({label, pin, "", key});
        const qomet::test::CardKey& made = *cards.At(index).key;
        // The label is registered in hex and the fingerprint as the card reports it. EXPECT is
        // used because ASSERT needs a function that returns void, and this one returns the index
        // by which cards.At and Verifies find the card.
        EXPECT_EQ(service->AddKey(name.c_str(), Hex(made.label).c_str(), made.fingerprint.c_str(),
                                  10),
                  rc::kOk);
        return index;
    }

    bool Verifies(int card, const std::string& data, const String& signatureHex)
    {
        // The public key is built from the modulus held for that card, not from anything the
        // service returned, so a signature made by another card's key fails here.
        const auto key = keystest::PublicKey(cards.At(card).key->modulus);
        return keystest::VerifySha1(key.get(), std::vector<unsigned char>(data.begin(), data.end()),
                                    Unhex(signatureHex));
    }

    // Asks pkcs11-tool, a separate process, what the card holds. It logs in first because PKCS#11
    // hides private objects from a session without a login, and error output is merged in so that
    // a test can look for "Login failed". Label and PIN sit in single quotes on a shell command
    // line, so neither may contain one.
    std::string Objects(const std::string& tokenLabel, const std::string& pin)
    {
        return keystest::Run(kToolEnvironment + "pkcs11-tool --module '" + qomet::test::VirtualCard::ModulePath() +
                             "' --token-label '" + tokenLabel + "' --login --pin '" + pin +
                             "' --list-objects 2>&1");
    }

    // The service as the plug-in sets it up, with its own windows.
    std::unique_ptr<CKeysStorageComp> NewService()
    {
        auto made = std::make_unique<CKeysStorageComp>();
        made->token.SetReaderChoice(&readerChoice);
        windows.Wire(made->dialogs);
        return made;
    }

    // The order of these members matters: `service` is built last, because NewService uses
    // readerChoice and windows, and C++ destroys members in reverse, so the cards would outlive it
    // even without TearDown.
    qomet::test::VirtualCard cards;
    CReaderChoice readerChoice;
    CWxKeyDialogs windows;
    std::unique_ptr<CKeysStorageComp> service = NewService();
};

// \xB3 is "ł" in ISO-8859-2. The literal is split before "ata" because a hex escape takes every
// hex digit that follows, and the "a" would be read as part of it.
const std::string kOrder = "Kwota|100,00 PLN\nTytu\xB3|Op\xB3" "ata\n";

TEST_F(Service, Sign2AsksOnlyForThePinAndTheSignatureVerifies)
{
    const int card = AddKeyCard("Jan", "1234", "k");
    Script script;
    script.On("CPasswordDialog", {Script::Record(), Script::Click(kPromptEntry), Script::Type("1234"),
                                  Script::Shot(ShotPath("sign2_prompt")), Script::Click(kOk)});
    String signature, chosen;
    // Mode 2 signs with the named key after a PIN prompt alone and needs no list of keys, hence
    // the null; the tests that want the signing dialog pass "|k|" and mode 1.
    ASSERT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_EQ(signature, Hex(Unhex(signature)));  // upper-case hex
    EXPECT_TRUE(Verifies(card, kOrder, signature));
    EXPECT_EQ(chosen, "k");
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(Contains(script.seen[0], "Please enter password:")) << script.seen[0];
    EXPECT_EQ(service->GetCardStatus(), rc::kOk);  // the session stays for the next signature
}

// Signing without the window builds none: the PIN prompt is the only
// window there is while it runs, shown or not.
TEST_F(Service, Sign2BuildsNoSigningDialog)
{
    const int card = AddKeyCard("Jan", "1234", "k");
    // Top-level windows that exist already are noted, so that they do not count as windows of this
    // call.
    const std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    std::vector<std::string> during;
    Script script;
    // The callback runs first, with the PIN prompt open, and lists the class of each new top-level
    // window. wxTopLevelWindows also holds hidden windows, so a signing dialog built but not shown
    // would be in the list.
    script.On("CPasswordDialog", Then({Script::Run([&] {
                                          for (wxWindow* window : wxTopLevelWindows) {
                                              if (!before.count(window))
                                                  during.push_back(
                                                      wxString(window->GetClassInfo()->GetClassName())
                                                          .utf8_string());
                                          }
                                      })},
                                      Script::Prompt("1234")));
    String signature, chosen;
    ASSERT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(during, std::vector<std::string>{"CPasswordDialog"});
    EXPECT_TRUE(Verifies(card, kOrder, signature));
}

TEST_F(Service, Sign2CancelledUnregisteredOrOddHex)
{
    AddKeyCard("Jan", "1234", "k");
    String signature, chosen;
    {
        Script script;
        script.On("CPasswordDialog", {Script::Click(kCancel)});
        EXPECT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen),
                  rc::kCancelled);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(signature.empty());
    }
    // An empty script stands for no window at all: these three calls must fail before one opens,
    // which the empty `handled` confirms. "41" is good hex, so the unknown name decides the first;
    // "414" has an odd number of digits; "4G" has a character outside hex, this time in the mode
    // with the signing dialog.
    Script none;
    EXPECT_EQ(service->Sign(nullptr, "other", 2, "41", signature, chosen), rc::kKeyNotRegistered);
    EXPECT_EQ(service->Sign(nullptr, "k", 2, "414", signature, chosen), rc::kBadArgument);
    EXPECT_EQ(service->Sign("|k|", "k", 1, "4G", signature, chosen), rc::kBadArgument);
    EXPECT_TRUE(none.handled.empty());
}

TEST_F(Service, Sign2WrongPinShowsTheMessageAndAsksAgain)
{
    const int card = AddKeyCard("Jan", "1234", "k");
    Script script;
    script.On("CPasswordDialog", Script::Prompt("1111"))
        .On("", {Script::Record(), Script::Shot(ShotPath("wrong_pin")), Script::PressAnyButton()})
        .On("CPasswordDialog", Script::Prompt("1234"));
    String signature, chosen;
    ASSERT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(Contains(script.seen[0], "Incorrect password")) << script.seen[0];
    EXPECT_TRUE(Verifies(card, kOrder, signature));
}

TEST_F(Service, Sign2ThirdWrongPinLocksTheCard)
{
    AddKeyCard("Jan", "1234", "k");
    Script script;
    // The card allows three tries: the first wrong PIN leaves two and gets the plain message, the
    // second leaves one and gets the warning, the third leaves none and locks the card, so no
    // fourth prompt is scripted.
    script.On("CPasswordDialog", Script::Prompt("1111"))
        .On("", Acknowledge())
        .On("CPasswordDialog", Script::Prompt("2222"))
        .On("", {Script::Record(), Script::Shot(ShotPath("final_try")), Script::PressAnyButton()})
        .On("CPasswordDialog", Script::Prompt("3333"))
        .On("", {Script::Record(), Script::Shot(ShotPath("pin_locked")), Script::PressAnyButton()});
    String signature, chosen;
    EXPECT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen),
              rc::kPinLocked);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(signature.empty());
    ASSERT_EQ(script.seen.size(), 3u);
    EXPECT_TRUE(Contains(script.seen[0], "Incorrect password")) << script.seen[0];
    EXPECT_TRUE(Contains(script.seen[1], "One try is left")) << script.seen[1];
    EXPECT_TRUE(Contains(script.seen[2], "PIN locked")) << script.seen[2];
    // A locked card is said at once by a PIN change, which opens no PIN window.
    Script locked;
    locked.On("", Acknowledge());
    EXPECT_EQ(service->ChangePIN(), rc::kPinLocked);
    EXPECT_TRUE(locked.Finished());
    EXPECT_EQ(locked.handled.size(), 1u);
    ASSERT_EQ(locked.seen.size(), 1u);
    EXPECT_TRUE(Contains(locked.seen[0], "PIN locked")) << locked.seen[0];
}

// Cards locked before the call: a signature and a key generation say "PIN
// locked" without asking for the PIN and answer 64, and the card keeps just
// the key pair it had.
class LockedCard : public Service, public ::testing::WithParamInterface<bool> {};

TEST_P(LockedCard, RefusesSigningAndKeyGeneration)
{
    AddKeyCard("Jan", "1234", "k");
    // LockPins takes a flag for the PIN and one for the PUK: false as the parameter locks the PIN
    // alone, true both. The service answers kPinLocked either way here, while ChangePIN tells the
    // second case apart as kPinAndPukLocked.
    keystest::LockPins("Jan", true, GetParam());
    String signature, chosen;
    {
        Script script;
        script.On("", Acknowledge());
        EXPECT_EQ(service->Sign(nullptr, "k", 2, Hex(kOrder).c_str(), signature, chosen),
                  rc::kPinLocked);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(script.handled.size(), 1u);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_TRUE(Contains(script.seen[0], "PIN locked")) << script.seen[0];
        EXPECT_TRUE(signature.empty());
    }
    String copy, fingerprint, keySignature, request;
    int flag = -1;
    {
        Script script;
        script.On("", Acknowledge());
        EXPECT_EQ(service->GenNewRequest("Jan Kowalski", 12, copy, fingerprint, keySignature,
                                         request, flag),
                  rc::kPinLocked);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(script.handled.size(), 1u);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_TRUE(Contains(script.seen[0], "PIN locked")) << script.seen[0];
        EXPECT_TRUE(request.empty());
    }
    service.reset();
    // The PIN is locked: the objects anyone can see without it.
    const std::string objects = keystest::Run(
        kToolEnvironment + "pkcs11-tool --module '" + qomet::test::VirtualCard::ModulePath() +
        "' --token-label Jan --list-objects --type pubkey 2>&1");
    // Counts the key pairs by their public halves, each search starting one past the start of the
    // last hit. One is the pair from AddKeyCard; two would mean that a pair was generated in spite
    // of the lock.
    size_t keys = 0;
    for (size_t at = objects.find("Public Key Object"); at != std::string::npos;
         at = objects.find("Public Key Object", at + 1))
        ++keys;
    EXPECT_EQ(keys, 1u) << objects;
}

INSTANTIATE_TEST_SUITE_P(PinOrPinAndPuk, LockedCard, ::testing::Bool());

TEST_F(Service, SignInTheSigningDialog)
{
    service->signDialogMode = 1;
    const int card = AddKeyCard("Jan", "1234", "k");
    Script script;
    script.On("CSignDlg", Then({Script::Shot(ShotPath("sign_dialog"))}, Script::SignWith("1234")));
    String signature, chosen;
    ASSERT_EQ(service->Sign("|k|", "k", 1, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(chosen, "k");
    EXPECT_TRUE(Verifies(card, kOrder, signature));

    Script cancel;
    cancel.On("CSignDlg", {Script::Click(kCancel)});
    String none;
    EXPECT_EQ(service->Sign("|k|", "k", 1, Hex(kOrder).c_str(), none, chosen), rc::kCancelled);
    EXPECT_TRUE(none.empty());
}

TEST_F(Service, LoginSignsTheRecordItReturns)
{
    service->signDialogMode = 1;
    const int card = AddKeyCard("Jan", "1234", "k");
    Script script;
    script.On("CSignDlg", Then({Script::Shot(ShotPath("login_dialog"))}, Script::SignWith("1234")));
    String signedData, signature, chosen;
    // The challenge "d" is the third argument but the last field of the record: the service joins
    // the other three with bars and puts it at the end.
    ASSERT_EQ(service->LoginRecord("|k|", "k", "d", "a", "b", "c", signedData, signature, chosen),
              rc::kOk);
    EXPECT_EQ(signedData, "617C627C637C64");  // a|b|c|d, 7 bytes
    EXPECT_TRUE(Verifies(card, "a|b|c|d", signature));
    EXPECT_EQ(chosen, "k");
    EXPECT_FALSE(service->loginInProgress);
}

TEST_F(Service, ReLoginDuringALoginIs200AndAfterItSignsFreshRandomBytes)
{
    service->signDialogMode = 1;
    AddKeyCard("Jan", "1234", "k");
    int nested = -1;
    String nestedSignature, nestedChosen;
    Script script;
    // The callback calls the service while the login window is open. The refused call opens no
    // window of its own, so it can run directly as a step, before the steps that sign.
    script.On("CSignDlg", Then({Script::Run([&] {
                                   nested = service->ReLoginRandom("|k|", "k", nestedSignature,
                                                                   nestedChosen);
                               })},
                               Script::SignWith("1234")));
    String signedData, signature, chosen;
    ASSERT_EQ(service->LoginRecord("|k|", "k", "challenge", "jan", "Jan Kowalski",
                                   "2026-12-23 11:00", signedData, signature, chosen),
              rc::kOk);
    EXPECT_EQ(nested, rc::kLoginInProgress);
    EXPECT_TRUE(nestedSignature.empty());

    String first, second;
    Script again;
    again.On("CSignDlg", Script::SignWith("1234")).On("CSignDlg", Script::SignWith("1234"));
    // ReLoginRandom does not return the bytes it signed, so the test compares two signatures by
    // the same key instead.
    ASSERT_EQ(service->ReLoginRandom("|k|", "k", first, chosen), rc::kOk);
    ASSERT_EQ(service->ReLoginRandom("|k|", "k", second, chosen), rc::kOk);
    EXPECT_EQ(first.size(), 256u);
    EXPECT_NE(first, second);  // a fresh challenge every time
}

TEST_F(Service, ANestedLoginKeepsTheOuterLoginGuarded)
{
    service->signDialogMode = 1;
    AddKeyCard("Jan", "1234", "k");
    int inner = -1, afterInner = -1;
    String innerData, innerSignature, innerChosen, unused, unusedChosen;
    Script script;
    // The first window gets no step that closes it: its callback starts a second login, whose
    // window takes the next entry, and then the first window comes up again for the third.
    // RunLater is used for callbacks that open windows of their own, Run for those that do not.
    script.On("CSignDlg", {Script::RunLater([&] {
                  inner = service->LoginRecord("|k|", "k", "2", "a", "b", "c", innerData,
                                               innerSignature, innerChosen);
              })})
        .On("CSignDlg", Script::SignWith("1234"))  // the nested login's window
        .On("CSignDlg", Then({Script::Run([&] {
                                 // Here the inner login has ended and the outer one is still open.
                                 // A plain flag cleared by the inner login would let this call
                                 // through; the answer must still be kLoginInProgress.
                                 afterInner = service->ReLoginRandom("|k|", "k", unused,
                                                                     unusedChosen);
                             })},
                             Script::SignWith("1234")));
    String signedData, signature, chosen;
    ASSERT_EQ(service->LoginRecord("|k|", "k", "1", "a", "b", "c", signedData, signature, chosen),
              rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(inner, rc::kOk);
    EXPECT_EQ(afterInner, rc::kLoginInProgress);
    EXPECT_FALSE(service->loginInProgress);
}

TEST_F(Service, CardStatusFollowsTheSession)
{
    const int card = AddKeyCard("Jan", "1234", "k");
    // Registering a key opens no session, so the status starts as kNoSession; the signature opens
    // one, and taking the card out turns the same status into kCardRemoved.
    EXPECT_EQ(service->GetCardStatus(), rc::kNoSession);
    Script script;
    script.On("CPasswordDialog", Script::Prompt("1234"));
    String signature, chosen;
    ASSERT_EQ(service->Sign(nullptr, "k", 2, "41", signature, chosen), rc::kOk);
    EXPECT_EQ(service->GetCardStatus(), rc::kOk);
    cards.Remove(card);
    EXPECT_EQ(service->GetCardStatus(), rc::kCardRemoved);

    // Signing now looks for the card again and asks for it.
    Script missing;
    missing.On("", Acknowledge());
    EXPECT_EQ(service->Sign(nullptr, "k", 2, "41", signature, chosen), rc::kNoCard);
    EXPECT_TRUE(missing.Finished());
    ASSERT_EQ(missing.seen.size(), 1u);
    EXPECT_TRUE(Contains(missing.seen[0], "Insert card into the reader")) << missing.seen[0];
}

// A page timer signs with a second card's key while the first key's window
// waits: afterwards the window still signs with its own key.
TEST_F(Service, NestedSignatureDoesNotTakeTheOpenKeyAway)
{
    service->signDialogMode = 1;
    const int jan = AddKeyCard("Jan", "1234", "jan");
    const int ola = AddKeyCard("Ola", "5678", "ola");
    int nested = -1;
    String nestedSignature, nestedChosen;
    Script script;
    // A wrong PIN comes first so that the window already has jan's key open when the nested call
    // moves on to ola's card. The nested call uses mode 2, which is why a CPasswordDialog is
    // answered before the signing window is used for the last time.
    script.On("CSignDlg", {Script::Click(kSignPassword), Script::Type("1111"),
                           Script::Click(kSignButton)})
        .On("", Acknowledge())  // wrong PIN: the key stays open in the window
        .On("CSignDlg", {Script::RunLater([&] {
                nested = service->Sign(nullptr, "ola", 2, Hex(std::string("nested")).c_str(),
                                       nestedSignature, nestedChosen);
            })})
        .On("CPasswordDialog", Script::Prompt("5678"))
        .On("CSignDlg", Script::SignWith("1234"));
    String signature, chosen;
    ASSERT_EQ(service->Sign("|jan|", "jan", 1, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(nested, rc::kOk);
    EXPECT_TRUE(Verifies(ola, "nested", nestedSignature));
    EXPECT_EQ(chosen, "jan");
    EXPECT_TRUE(Verifies(jan, kOrder, signature));
}

// A page timer signs with a key of another card while a new key waits for
// its PIN: the signature is made, and the new key is not generated on
// whatever card the nested call left open.
TEST_F(Service, NestedSignatureDuringKeyGenerationStopsTheGeneration)
{
    cards.AddCard({"Jan", "1234", "", std::nullopt});
    const int ola = AddKeyCard("Ola", "5678", "ola");
    int nested = -1;
    String nestedSignature, nestedChosen;
    Script script;
    // 203 is the list of readers in this window, not kPinNew; row 0 is the first reader, and the
    // click on 744 accepts it.
    script.On("CSelectReaderDlg", {Script::ClickRow(203, 0), Script::Click(744)})
        .On("CPasswordDialog", {Script::RunLater([&] {
                nested = service->Sign(nullptr, "ola", 2, Hex(std::string("nested")).c_str(),
                                       nestedSignature, nestedChosen);
            })})
        .On("CPasswordDialog", Script::Prompt("5678"))
        .On("CPasswordDialog", Script::Prompt("1234"));
    String copy, fingerprint, keySignature, request;
    int flag = -1;
    // The PIN given to the outer prompt, 1234, is the right one for Jan's card, so the refusal
    // comes from the nested call having changed the session, not from a bad PIN.
    EXPECT_EQ(service->GenNewRequest("Jan Kowalski", 12, copy, fingerprint, keySignature, request,
                                     flag),
              rc::kNoSession);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(nested, rc::kOk);
    EXPECT_TRUE(Verifies(ola, "nested", nestedSignature));
    EXPECT_TRUE(request.empty());
    service.reset();
    EXPECT_FALSE(Contains(Objects("Jan", "1234"), "Private Key Object"));
    const std::string olaObjects = Objects("Ola", "5678");
    size_t privateKeys = 0;
    for (size_t at = olaObjects.find("Private Key Object"); at != std::string::npos;
         at = olaObjects.find("Private Key Object", at + 1))
        ++privateKeys;
    EXPECT_EQ(privateKeys, 1u) << "no second key on the nested call's card\n" << olaObjects;
}

struct PinCase {
    const char* what;
    const char* current;
    const char* fresh;
    int code;
    const char* message;  // part of the message shown, null: none
    const char* validAfter;
    bool refusedByWindow = false;  // the window says the rule, stays open, and is cancelled
};

class ChangePin : public Service, public ::testing::WithParamInterface<PinCase> {};

TEST_P(ChangePin, Codes)
{
    const PinCase& c = GetParam();
    cards.AddCard({"Jan", "1234", "87654321", std::nullopt});
    Script script;
    // The new PIN is typed alike in both fields, so a refusal by the window comes from the length
    // rule and not from a mismatch.
    script.On("CPinDlg", {Script::Click(kPinCurrent), Script::Type(c.current),
                          Script::Click(kPinNew), Script::Type(c.fresh),
                          Script::Click(kPinRepeat), Script::Type(c.fresh), Script::Click(kOk)});
    if (c.message)
        script.On("", Acknowledge());
    // The refusing window is still open after its message, so the script meets CPinDlg a second
    // time and must cancel it; the call then returns kCancelled and not a PIN error.
    if (c.refusedByWindow)
        script.On("CPinDlg", {Script::Click(kCancel)});
    EXPECT_EQ(service->ChangePIN(), c.code) << c.what;
    EXPECT_TRUE(script.Finished());
    if (c.message) {
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_TRUE(Contains(script.seen[0], c.message)) << script.seen[0];
    }
    // The session stays open after a PIN change: check which PIN works there.
    EXPECT_EQ(service->token.Login(c.validAfter), rc::kOk) << c.what;
}

// The window holds the new PIN to the 4 to 16 rule: 17 digits are one too many and 2 are too few.
// A current PIN of 3 digits gets past the window and comes back from the service as kPinMalformed,
// while "9999" has a legal length and fails as kWrongPin; both show the same message. In every
// refused row the old PIN must still work.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangePin,
    ::testing::Values(
        PinCase{"changed", "1234", "4321", rc::kOk, nullptr, "4321"},
        PinCase{"current too short", "123", "4321", rc::kPinMalformed, "Incorrect password", "1234"},
        PinCase{"new too long", "1234", "12345678901234567", rc::kCancelled,
                "The PIN must have 4 to 16 characters.", "1234", true},
        PinCase{"new too short", "1234", "12", rc::kCancelled, "The PIN must have 4 to 16 characters.", "1234",
                true},
        PinCase{"current wrong", "9999", "4321", rc::kWrongPin, "Incorrect password", "1234"}));

TEST_F(Service, ChangePinCancelledAndLockedCards)
{
    cards.AddCard({"Jan", "1234", "87654321", std::nullopt});
    {
        Script script;
        script.On("CPinDlg", {Script::Shot(ShotPath("change_pin")), Script::Click(kCancel)});
        EXPECT_EQ(service->ChangePIN(), rc::kCancelled);
        EXPECT_TRUE(script.Finished());
    }
    // A locked card is said, in the page's language, and no PIN window opens.
    struct Language {
        // The initialiser of `saved` runs before the constructor's body, so it holds the old
        // language; the destructor restores it even when an ASSERT leaves the test early.
        int saved = CMyString::m_iType;
        Language() { CMyString::m_iType = 2; }
        ~Language() { CMyString::m_iType = saved; }
    } german;
    // DeInit drops the service's hold on the card before LockPins changes it from outside, so the
    // next ChangePIN has to find out the lock state anew. The same pair of steps comes again below
    // for the PUK.
    service->token.DeInit();
    keystest::LockPins("Jan", true, false);
    Script locked;
    locked.On("", {Script::Record(), Script::Shot(ShotPath("change_pin_locked_de")), Script::PressAnyButton()})
        .On("", Acknowledge());
    EXPECT_EQ(service->ChangePIN(), rc::kPinLocked);
    service->token.DeInit();
    // The PIN is still locked from before, so locking the PUK as well gives kPinAndPukLocked. The
    // two cases differ in the code but show the same text.
    keystest::LockPins("Jan", false, true);
    EXPECT_EQ(service->ChangePIN(), rc::kPinAndPukLocked);
    EXPECT_TRUE(locked.Finished());
    ASSERT_EQ(locked.seen.size(), 2u);
    for (const std::string& seen : locked.seen)
        EXPECT_TRUE(Contains(seen, "PIN gesperrt")) << seen;
}

TEST_F(Service, ChangePinWithTwoCardsAsksForTheReaderFirst)
{
    // Both cards have the same PIN, so the current PIN typed below is right whichever card the
    // first row stands for.
    cards.AddCard({"Jan", "1234", "", std::nullopt});
    cards.AddCard({"Ola", "1234", "", std::nullopt});
    Script script;
    script.On("CSelectReaderDlg", {Script::Shot(ShotPath("select_reader")), Script::ClickRow(203, 0),
                                   Script::Click(744)})
        .On("CPinDlg", {Script::Click(kPinCurrent), Script::Type("1234"), Script::Click(kPinNew),
                        Script::Type("4321"), Script::Click(kPinRepeat), Script::Type("4321"),
                        Script::Click(kOk)});
    ASSERT_EQ(service->ChangePIN(), rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.handled, (std::vector<std::string>{"CSelectReaderDlg", "CPinDlg"}));
    service->token.DeInit();
    // Exactly one of the two cards has the new PIN.
    const bool jan = Contains(Objects("Jan", "4321"), "Login failed") == false;
    // Objects logs in with the new PIN, so a card still on 1234 answers "Login failed". EXPECT_NE
    // on the two results holds when one card changed and fails for none or both.
    const bool ola = Contains(Objects("Ola", "4321"), "Login failed") == false;
    EXPECT_NE(jan, ola);
}

// Checks the text form of a request: header and footer lines, body lines of 64 characters with a
// last one of at most 64, and no carriage returns. A failed ASSERT leaves this helper but not the
// test that called it.
void CheckArmour(const std::string& request)
{
    const std::string begin = "-----BEGIN NEW CERTIFICATE REQUEST-----\n";
    const std::string end = "\n-----END NEW CERTIFICATE REQUEST-----\n";
    ASSERT_EQ(request.compare(0, begin.size(), begin), 0) << request;
    // Header and footer must fit side by side; without this check the subtraction for `body` could
    // wrap round to a huge length.
    ASSERT_GE(request.size(), begin.size() + end.size());
    ASSERT_EQ(request.compare(request.size() - end.size(), end.size(), end), 0) << request;
    const std::string body = request.substr(begin.size(), request.size() - begin.size() - end.size());
    size_t start = 0;
    for (;;) {
        const size_t next = body.find('\n', start);
        const std::string line = body.substr(start, next == std::string::npos ? std::string::npos
                                                                              : next - start);
        // The newline before the footer belongs to `end`, so the body's last line is the one
        // without a newline. A body of 130 characters passes as lines of 64, 64 and 2.
        if (next == std::string::npos) {
            EXPECT_LE(line.size(), 64u);
            break;
        }
        EXPECT_EQ(line.size(), 64u);
        start = next + 1;
    }
    EXPECT_EQ(request.find('\r'), std::string::npos);
}

void CheckOpensslVerifies(const std::string& request)
{
    char path[] = "/tmp/keys_req_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before openssl reads it. mkstemp has created the file under a unique name,
    // and its descriptor was closed because the stream opens the path itself.
    std::ofstream(path) << request;
    int status = -1;
    const std::string out = keystest::Run(std::string("openssl req -verify -noout -in ") + path +
                                          " 2>&1", &status);
    unlink(path);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(Service, FirstKeyOnABlankCard)
{
    const int blank = cards.AddBlankCard();
    Script script;
    // The first window sets the PIN to 2468; the service then still asks for it in a prompt, which
    // gets a wrong PIN, a short one and at last the right one.
    script.On("CPinPukDlg", {Script::Shot(ShotPath("first_pin")), Script::Click(kFirstPin),
                             Script::Type("2468"), Script::Click(kFirstPinRepeat),
                             Script::Type("2468"), Script::Click(kOk)})
        .On("CPasswordDialog", Script::Prompt("1357"))
        .On("", Acknowledge())
        .On("CPasswordDialog", Script::Prompt("246"))  // too short: asked again, no message
        .On("CPasswordDialog", Script::Prompt("2468"));
    // "Łukasz Żółć" in ISO-8859-2, as the script method passes it.
    const char name[] = "\xA3ukasz \xAF\xF3\xB3\xE6";
    String copy, fingerprint, keySignature, request;
    int flag = -1;
    // sizeof counts the closing zero, so 1 is taken off: 12 bytes in the array, 11 in the name.
    ASSERT_EQ(service->GenNewRequest(name, static_cast<int>(sizeof name - 1), copy, fingerprint,
                                     keySignature, request, flag),
              rc::kOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.handled, (std::vector<std::string>{"CPinPukDlg", "CPasswordDialog",
                                                         script.handled[2], "CPasswordDialog",
                                                         "CPasswordDialog"}));
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(Contains(script.seen[0], "Incorrect password")) << script.seen[0];
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(copy, fingerprint);
    EXPECT_EQ(keySignature.size(), 256u);

    CheckArmour(request);
    CheckOpensslVerifies(request);
    const auto parsed = keystest::ParseRequest(request);
    ASSERT_TRUE(parsed);
    EVP_PKEY* key = X509_REQ_get0_pubkey(parsed.get());
    EXPECT_EQ(X509_REQ_verify(parsed.get(), key), 1);
    std::vector<unsigned char> blob = keystest::RsaModulus(key);
    EXPECT_EQ(blob.size(), 128u);
    // The fingerprint is SHA-1 over the modulus followed by the public exponent: 128 bytes and
    // then 01 00 01, which is 65537, so 131 bytes in all. The same blob is what keySignature
    // signs, as checked further down.
    blob.insert(blob.end(), {1, 0, 1});
    EXPECT_EQ(fingerprint, Hex(keystest::Sha1(blob)));
    const auto entries = keystest::SubjectEntries(X509_REQ_get_subject_name(parsed.get()));
    ASSERT_EQ(entries.size(), 4u);
    // The name went in as ISO-8859-2 and must come out of the subject as UTF-8: the byte A3 has
    // become C5 81. The "(" in the expected text pins the end of the value, so a longer name would
    // not match.
    EXPECT_TRUE(Contains(entries[0], "CN=\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87(")) << entries[0];
    EXPECT_TRUE(Contains(entries[1], "O=Brenvik Bank(")) << entries[1];
    EXPECT_TRUE(Contains(entries[2], "OU=Brenvik Corvelink(")) << entries[2];
    EXPECT_TRUE(Contains(entries[3], "C=PL(")) << entries[3];

    cards.Refresh();  // the blank card has been initialised through the module
    const auto attestation = keystest::PublicKeyFromPem(cards.AttestationPublicKeyPem(blank));
    EXPECT_TRUE(keystest::VerifySha1(attestation.get(), blob, Unhex(keySignature)));
    // The card now answers to its first PIN.
    EXPECT_EQ(service->GetCardStatus(), rc::kNoSession);  // closed and unloaded
}

// A name whose request cannot fit its armour is refused before the PIN is
// asked for, so no key pair is generated for it however often it comes.
TEST_F(Service, NewKeyWithANameThatCannotFitLeavesNothingOnTheCard)
{
    cards.AddCard({"Jan", "1234", "", std::nullopt});
    const std::string name(5000, 'n');
    for (int call = 0; call < 4; ++call) {
        Script none;
        String copy, fingerprint, keySignature, request;
        int flag = -1;
        EXPECT_EQ(service->GenNewRequest(name.c_str(), static_cast<int>(name.size()), copy,
                                         fingerprint, keySignature, request, flag),
                  rc::kBadArgument);
        EXPECT_TRUE(none.handled.empty());
        EXPECT_TRUE(request.empty());
        EXPECT_EQ(flag, -1);
    }
    service.reset();
    const std::string objects = Objects("Jan", "1234");
    EXPECT_FALSE(Contains(objects, "Private Key Object")) << objects;
    EXPECT_FALSE(Contains(objects, "Public Key Object")) << objects;
}

TEST_F(Service, NewKeyCertificateIsStoredAndSignsWithIt)
{
    cards.AddCard({"Jan", "1234", "", std::nullopt});
    String copy, fingerprint, keySignature, request;
    int flag = -1;
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("1234"));
        ASSERT_EQ(service->GenNewRequest("Jan Kowalski", 12, copy, fingerprint, keySignature,
                                         request, flag),
                  rc::kOk);
    }
    // The rest of a new key's path: the request goes to a test CA, its certificate comes back
    // through InsertCert, and the fingerprint returned with the request tells the service which
    // key it belongs to.
    keystest::TestCa ca;
    const auto parsed = keystest::ParseRequest(request);
    ASSERT_TRUE(parsed);
    const std::string certificate = ca.Issue(parsed.get());
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("1234"));
        ASSERT_EQ(service->InsertCert(certificate.c_str(), fingerprint.c_str()), rc::kOk);
    }
    const std::string objects = Objects("Jan", "1234");
    // pkcs11-tool prints the ID in lower case, the service gives the fingerprint in upper case.
    // The cast is needed because tolower is undefined for a negative char.
    std::string lowerId = fingerprint;
    for (char& c : lowerId)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Contains(objects, "Certificate Object")) << objects;
    EXPECT_TRUE(Contains(objects, "label:      " + std::string(fingerprint))) << objects;
    EXPECT_TRUE(Contains(objects, "ID:         " + lowerId)) << objects;

    // A generated key carries its fingerprint as its label, and AddKey takes labels in hex, so the
    // fingerprint is encoded a second time here: 40 digits become 80.
    ASSERT_EQ(service->AddKey("new", Hex(std::string(fingerprint)).c_str(), fingerprint.c_str(), 10),
              rc::kOk);
    Script script;
    script.On("CPasswordDialog", Script::Prompt("1234"));
    String signature, chosen;
    ASSERT_EQ(service->Sign(nullptr, "new", 2, Hex(kOrder).c_str(), signature, chosen), rc::kOk);
    const auto cert = keystest::TestCa::ParsePem(certificate);
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(cert.get()),
                                     std::vector<unsigned char>(kOrder.begin(), kOrder.end()),
                                     Unhex(signature)));

    Script bad;
    bad.On("CPasswordDialog", Script::Prompt("1234"));
    EXPECT_EQ(service->InsertCert("no armour here", fingerprint.c_str()),
              rc::kCertificateUndecodable);
}

TEST_F(Service, RenewalRequestAndCertificate)
{
    const int card = cards.AddCard({"Jan", "1234", "", qomet::test::KeySpec{"", {}, true}});
    const qomet::test::CardKey old = *cards.At(card).key;
    ASSERT_FALSE(old.certificate.empty());
    // d2i_X509 moves the pointer it is given past the data it read, so it gets a separate one.
    const unsigned char* der = old.certificate.data();
    keystest::Cert oldCert(d2i_X509(nullptr, &der, static_cast<long>(old.certificate.size())));
    ASSERT_TRUE(oldCert);

    String copy, fingerprint, request, keySignature, oldKeySignature, oldSubject;
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("1234"));
        // GenerateReq fills `request` before `keySignature`, the other way round from
        // GenNewRequest. Both are String, so the compiler does not notice a swap.
        ASSERT_EQ(service->GenerateReq(copy, fingerprint, request, keySignature, oldKeySignature,
                                       oldSubject),
                  rc::kOk);
    }
    EXPECT_EQ(copy, fingerprint);
    EXPECT_NE(fingerprint, old.fingerprint);
    EXPECT_TRUE(Contains(oldSubject, "/CN=")) << oldSubject;
    CheckOpensslVerifies(request);
    const auto parsed = keystest::ParseRequest(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(parsed.get()),
                            X509_get_subject_name(oldCert.get())),
              0);
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(oldCert.get()),
                                     keystest::RequestDer(parsed.get()), Unhex(oldKeySignature)));

    keystest::TestCa ca;
    const std::string certificate = ca.Issue(parsed.get());
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("1234"));
        // Besides the new certificate the call takes the label and fingerprint of the old key, and
        // the listing below shows that nothing under the old label is left on the card.
        ASSERT_EQ(service->InsertCertificate(certificate.c_str(), old.label.c_str(),
                                             old.fingerprint.c_str(), "", fingerprint.c_str(), ""),
                  rc::kOk);
    }
    const std::string objects = Objects("Jan", "1234");
    EXPECT_TRUE(Contains(objects, "label:      " + std::string(fingerprint))) << objects;
    EXPECT_FALSE(Contains(objects, old.label)) << objects;
}

// In Polish: each wrong PIN of the card PIN loop says so, the last but one
// that one try is left, the lock says so.
TEST_F(Service, CardPinLoopWrongPinsUntilLocked)
{
    AddKeyCard("Jan", "1234", "k");
    const std::string fingerprint = cards.At(0).key->fingerprint;
    struct Language {
        int saved = CMyString::m_iType;
        Language() { CMyString::m_iType = 0; }
        ~Language() { CMyString::m_iType = saved; }
    } polish;
    Script script;
    script.On("CPasswordDialog", Script::Prompt("1111"))
        .On("", {Script::Record(), Script::Shot(ShotPath("wrong_pin_pl")), Script::PressAnyButton()})
        .On("CPasswordDialog", Script::Prompt("2222"))
        .On("", {Script::Record(), Script::Shot(ShotPath("final_try_pl")), Script::PressAnyButton()})
        .On("CPasswordDialog", Script::Prompt("3333"))
        .On("", {Script::Record(), Script::Shot(ShotPath("pin_locked_pl")), Script::PressAnyButton()});
    // The text is no real certificate, but that does not matter: the PIN loop runs first, and the
    // lock ends the call before any decoding.
    EXPECT_EQ(service->InsertCert("-----BEGIN CERTIFICATE-----\nAAAA\n", fingerprint.c_str()),
              rc::kPinLocked);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(script.seen.size(), 3u);
    EXPECT_TRUE(Contains(script.seen[0], "Nieprawid\xC5\x82owe has\xC5\x82o")) << script.seen[0];
    EXPECT_TRUE(Contains(script.seen[1], "Pozosta\xC5\x82" "a ostatnia pr\xC3\xB3" "ba")) << script.seen[1];
    EXPECT_TRUE(Contains(script.seen[2], "PIN zablokowany")) << script.seen[2];
    EXPECT_EQ(service->GetCardStatus(), rc::kNoSession);  // closed and unloaded
}

TEST_F(Service, RenewalNeedsExactlyOneCertificate)
{
    AddKeyCard("Jan", "1234", "k", false);
    String a, b, c, d, e, f;
    {
        Script none;
        // A card without a certificate is refused before any PIN prompt and without a session left
        // open.
        EXPECT_EQ(service->GenerateReq(a, b, c, d, e, f), rc::kNotOneCertificate);
        EXPECT_TRUE(none.handled.empty());
        EXPECT_EQ(service->GetCardStatus(), rc::kNoSession);
    }
    service.reset();
    cards.Remove(0);

    // A card with two certificates: its own and a second copy of it.
    service = NewService();
    const int card = cards.AddCard({"Ola", "5678", "", qomet::test::KeySpec{"", {}, true}});
    const qomet::test::CardKey& key = *cards.At(card).key;
    const unsigned char* der = key.certificate.data();
    keystest::Cert cert(d2i_X509(nullptr, &der, static_cast<long>(key.certificate.size())));
    ASSERT_TRUE(cert);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* pem = nullptr;
    const long length = BIO_get_mem_data(bio, &pem);
    // BIO_get_mem_data hands out a pointer into the BIO's own memory, so the text is copied into a
    // string before BIO_free.
    const std::string armoured(pem, static_cast<size_t>(length));
    BIO_free(bio);
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("5678"));
        // The certificate on the card is stored a second time and does not replace the first, so
        // the card now has two.
        ASSERT_EQ(service->InsertCert(armoured.c_str(), key.fingerprint.c_str()), rc::kOk);
    }
    Script none;
    // Two certificates get the same answer as none, again without a window.
    EXPECT_EQ(service->GenerateReq(a, b, c, d, e, f), rc::kNotOneCertificate);
    EXPECT_TRUE(none.handled.empty());
}

}  // namespace
