// The signing step of the dialog against a virtual card behind our PKCS#11
// module: the PIN typed into the window, wrong PINs, a locked card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "keys/CKeysStorage.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/signdlg/SignDlgTestSupport.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"
#include "text/CMyString.h"
#include "ui/CSignDlg.h"
#include "ui/CWindowSettings.h"
#include "ui/sample.h"

namespace {

using signdlgtest::Control;
using signdlgtest::Hex;

// Holds bytes that the signature must cover as they are: B3 is a single ISO-8859-2 byte, so
// signing the UTF-8 form shown on screen would not verify. The record after "_IDENTYFIKACJA" is
// not shown in the table.
const std::string kOrder =
    "1:Kwota:100,00 PLN|2:Tytu\xB3:Faktura 7\nmarzec|_IDENTYFIKACJA|9:Ukryte:podpisane|";

// PKCS#1 v1.5 sha1WithRSAEncryption, checked by OpenSSL against the card's key.
bool Verifies(const std::vector<unsigned char>& modulus, const std::string& data,
              const std::vector<unsigned char>& signature)
{
    const auto key = keystest::PublicKey(modulus);
    return keystest::VerifySha1(key.get(), std::vector<unsigned char>(data.begin(), data.end()), signature);
}

// Looks the message box up anew on each call and gives null while none is shown, so the same
// function serves to wait for the box to open and for it to close.
sample* MessageBox()
{
    return static_cast<sample*>(CUiScript::ShownDialog(CLASSINFO(sample)));
}

// Joins a virtual card holding one key, whose PIN is "1234", with a registry that knows this key
// as "k". The tests queue their steps in a script first; the steps then run while ShowModal keeps
// the window open.
class CardSigning : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare the messages with their English texts.
        CMyString::m_iType = 1;
        card = cards.AddCard({"Jan", "1234", "", qomet::test::KeySpec{}});
        registry = std::make_unique<CKeysStorage>();
        registry->signDialogMode = 1;
        const qomet::test::CardKey& key = *cards.At(card).key;
        // The registry entry carries the label, in hex, and the fingerprint of the card's own key,
        // so that signing with "k" ends at this card.
        ASSERT_EQ(registry->AddKey("k", Hex(key.label).c_str(), key.fingerprint.c_str(), 10), 0);
    }
    // The module is unloaded before the cards go.
    void TearDown() override { registry.reset(); }

    const std::vector<unsigned char>& Modulus() const { return cards.At(card).key->modulus; }

    // Types `pin` into the entry and presses "&Sign".
    void TypeAndSign(CUiScript& script, CSignDlg& dlg, const std::string& pin)
    {
        auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);
        // The steps run after this function has returned, so `pin` is captured by copy. Typed keys
        // arrive through the window system with a delay; without the wait, "&Sign" could be
        // pressed on half a PIN.
        script.Then([&] { input.ClickCentre(entry); })
            .Then([this, pin] { input.Type(pin); })
            .WaitUntil([&entry, pin] { return entry.GetValue() == pin; }, "PIN in the entry")
            .Then([&] { input.ClickCentre(Control<wxWindow>(dlg, CSignDlg::ID_SIGN)); });
    }

    // Waits for the registry's message (a wrong or locked PIN: an error),
    // records it and presses its button.
    void Acknowledge(CUiScript& script, std::vector<wxString>& messages)
    {
        script.WaitUntil([] { return MessageBox() != nullptr && MessageBox()->IsShownOnScreen(); },
                         "message box")
            .Then([] {})
            .Then([&] {
                // A long text is wrapped at its blanks to fit the box.
                wxString text = MessageBox()->GetText()->GetLabel();
                // Undoes the wrapping, so a message compares equal however wide the box was made.
                text.Replace("\n", " ");
                messages.push_back(text);
                EXPECT_TRUE(dialogtest::BoxShows(*MessageBox(), CGfxRes::Bitmap_MAC_ERROR_SMALL));
                input.ClickCentre(Control<wxWindow>(*MessageBox(), sample::ID_OK));
            })
            .WaitUntil([] { return MessageBox() == nullptr; }, "message box closed");
    }

    // Declared before the registry, so even without TearDown it would be destroyed after it.
    qomet::test::VirtualCard cards;
    int card = -1;
    std::unique_ptr<CKeysStorage> registry;
    CRealInput input;
};

TEST_F(CardSigning, WrongPinKeepsTheWindowThenTheRightPinSigns)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    // The list between bars names the keys the order may be signed with; the last argument is the
    // one to select at first.
    ASSERT_EQ(dlg.SetKeys(registry.get(), Hex(kOrder), "|k|", "k"), 0);
    auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);
    std::vector<wxString> messages;

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1111");
    Acknowledge(script, messages);
    script.Then([&] {
        EXPECT_TRUE(dlg.IsShown());
        // The second round relies on this: with "1111" still in the entry, typing the right PIN
        // would not leave exactly "1234" there, and the wait in TypeAndSign would not be met.
        EXPECT_TRUE(entry.GetValue().empty());
    });
    TypeAndSign(script, dlg, "1234");
    script.Start();
    // ShowModal gives 1 when signing ended the window, even with an error as in the next test; how
    // it ended is in dlg.result. Cancel gives 2.
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(messages, std::vector<wxString>{"Incorrect password"});
    EXPECT_EQ(dlg.result, 0);
    EXPECT_EQ(dlg.chosenKeyName, "k");
    // The whole order is signed, the part after "_IDENTYFIKACJA" included.
    EXPECT_TRUE(Verifies(Modulus(), kOrder, dlg.signature));
}

TEST_F(CardSigning, ThirdWrongPinLocksTheCardAndClosesTheWindow)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(registry.get(), Hex(kOrder), "|k|", "k"), 0);
    std::vector<wxString> messages;

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1111");
    Acknowledge(script, messages);
    TypeAndSign(script, dlg, "2222");
    Acknowledge(script, messages);
    TypeAndSign(script, dlg, "3333");
    Acknowledge(script, messages);
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // The order of the messages shows the card's count: the first wrong PIN leaves two tries, the
    // second leaves one and warns, the third locks.
    EXPECT_EQ(messages, (std::vector<wxString>{
                            "Incorrect password",
                            "Incorrect password. One try is left: the next wrong password locks the card's PIN.",
                            "PIN locked"}));
    EXPECT_EQ(dlg.result, 64);
    EXPECT_TRUE(dlg.signature.empty());
}

// Settings that can be neither read nor written (a file where their folder
// goes): the window opens folded, unfolds, and signs the whole order.
TEST_F(CardSigning, SettingsThatCannotBeKeptStandNotInTheWay)
{
    const std::filesystem::path folder =
        std::filesystem::path(CWindowSettings::FileName().ToStdString()).parent_path();
    std::filesystem::remove_all(folder);
    // The file stands under the folder's name, so the settings path runs through something that is
    // not a folder. Its text says unfolded, but the window must still open folded.
    std::ofstream(folder) << "[signing]\nunfolded=1\n";
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(registry.get(), Hex(kOrder), "|k|", "k"), 0);
    const auto shown = [&dlg](int height) { return dlg.GetClientSize() == wxSize(450, height); };

    CUiScript script(30000);
    script.WaitShown(dlg)
        .WaitUntil([&] { return shown(110); }, "opened folded")
        .Then([&] { input.ClickCentre(Control<wxWindow>(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return shown(370); }, "unfolded");
    TypeAndSign(script, dlg, "1234");
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(dlg.result, 0);
    EXPECT_TRUE(Verifies(Modulus(), kOrder, dlg.signature));
    // Unfolding the window tried to keep that state; it still reads as folded because nothing
    // could be written.
    EXPECT_FALSE(CWindowSettings::SigningUnfolded());
    // Gives the path free again, so that the settings folder can be made there later.
    std::filesystem::remove(folder);
}

// The re-login window shows its password row, so the PIN can be typed there.
TEST_F(CardSigning, ReLoginSignsTheChallengeTypedIntoTheVisibleEntry)
{
    CSignDlg dlg(nullptr);
    // An empty order is accepted here because loginMode keeps its default; with loginMode set to
    // false, SetKeys refuses an empty text.
    ASSERT_EQ(dlg.SetKeys(registry.get(), "", "|k|", "k"), 0);
    dlg.randomChallenge = true;
    dlg.loginText = "KDL_LOGIN";
    dlg.nameText = "NAME";
    dlg.dateText = "DATE";
    dlg.loginDetails = true;
    dlg.loginLayout = 1;
    std::string challenge(32, '\0');
    // The bytes run 1, 8, 15 and so on up to 218, so there are values above 127 and no zero among
    // them. They must be signed as raw bytes, with no conversion as text.
    for (size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<char>(i * 7 + 1);
    dlg.SetText2Sign(reinterpret_cast<unsigned char*>(&challenge[0]), 32);

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1234");
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // The challenge is declared after the dialog and so is destroyed before it; the dialog must
    // not be left pointing at it.
    dlg.SetText2Sign(nullptr, 0);
    EXPECT_EQ(dlg.result, 0);
    EXPECT_TRUE(Verifies(Modulus(), challenge, dlg.signature));
}

}  // namespace
