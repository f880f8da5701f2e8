/*
 * Shows the password dialog, works it with X pointer and key events and checks the result code,
 * the password member, the layout and the texts in three languages. As a rule a test passes its
 * input to GuiDriver::RunModal as a step and looks at the result and the password once the dialog
 * has ended. Tests that open the on-screen keyboard chain further steps with RunWhen, one waiting
 * for the keyboard to appear and one for it to go. The language is the static CMyString::m_iType,
 * which must be set before the dialog is made and is put back after each fixture test.
 */
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <wx/intl.h>

#include "GuiDriver.h"
#include "KeyboardLayout.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CKeyboardDlg.h"
#include "ui/CPasswordDialog.h"

namespace {

// The title and size passed here do not last: once on screen the dialog has a title from the
// catalogue and a client size of 288 x 132.
std::unique_ptr<CPasswordDialog> MakePasswordDialog()
{
    return std::make_unique<CPasswordDialog>(nullptr, 201, wxGetTranslation("PASSWORD"),
                                             wxDefaultPosition, wxSize(180, 40),
                                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
}

// Null as long as no keyboard is on screen. Steps ask anew and do not keep the pointer, since it
// is of no use once the keyboard has closed.
CKeyboardDlg* OpenKeyboard()
{
    return GuiDriver::OnScreenOf<CKeyboardDlg>();
}

bool NoKeyboard()
{
    return GuiDriver::NoneOf<CKeyboardDlg>();
}

// The catalogue holds UTF-8, so the text is converted before it is compared with a label.
wxString Catalogue(int id)
{
    return wxString::FromUTF8(CMyString::Text(id));
}

// The position is relative to the dialog's client area, so the rectangle stays the same wherever
// the window stands on the screen.
wxRect Place(wxWindow& control)
{
    return wxRect(control.GetPosition(), control.GetSize());
}

// Everything a customer sees of the dialog's layout.
struct Geometry {
    wxSize window;
    wxRect prompt, entry, keyboard, ok, cancel;

    // A new member has to be added here, in the output operator and in GeometryOf, or a change in
    // it goes unnoticed.
    bool operator==(const Geometry& other) const
    {
        return window == other.window && prompt == other.prompt && entry == other.entry &&
               keyboard == other.keyboard && ok == other.ok && cancel == other.cancel;
    }
};

// Googletest prints both sides of a failed comparison through this, for example "entry(11,32
// 203x32)". It finds the operator because it stands in the namespace of Geometry.
std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    const auto rect = [&out](const char* name, const wxRect& r) {
        out << ' ' << name << '(' << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ')';
    };
    out << "window " << g.window.x << 'x' << g.window.y;
    rect("prompt", g.prompt);
    rect("entry", g.entry);
    rect("keyboard", g.keyboard);
    rect("ok", g.ok);
    rect("cancel", g.cancel);
    return out;
}

Geometry GeometryOf(CPasswordDialog& dialog)
{
    // The order must follow the members of Geometry: all but the first are rectangles, so a swap
    // would still compile.
    return {dialog.GetClientSize(), Place(dialog.promptLabel), Place(dialog.passwordEdit),
            Place(dialog.keyboardButton), Place(dialog.okButton),  Place(dialog.cancelButton)};
}

class PasswordDialogTest : public testing::Test {
protected:
    // The language outlives the dialog and the test. TearDown runs even after a failed assertion,
    // so the next test starts with language 0 again.
    void TearDown() override { CMyString::m_iType = 0; }

    // The X focus goes to the dialog first, because the server sends keys to the focused window;
    // the click then puts the focus inside the dialog on the entry.
    void TypeIntoEntry(CPasswordDialog& dialog, const std::string& text)
    {
        driver.Focus(dialog);
        driver.ClickControl(dialog.passwordEdit);
        driver.Type(text);
    }

    GuiDriver driver;
};

TEST_F(PasswordDialogTest, OkHandsBackWhatWasTyped)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() {
        TypeIntoEntry(*dialog, "1234");
        driver.ClickControl(dialog->okButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "1234");
    EXPECT_EQ(dialog->failed, 0);
    EXPECT_EQ(dialog->mode, 4);
}

// An empty entry does not hold OK back: the result is 1, as with a password.
TEST_F(PasswordDialogTest, OkWithAnEmptyEntryGivesAnEmptyPassword)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() { driver.ClickControl(dialog->okButton); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "");
}

TEST_F(PasswordDialogTest, PresetPasswordStartsTheEntry)
{
    auto dialog = MakePasswordDialog();
    // Set before the dialog is shown, so that the entry already holds it when the step runs.
    dialog->password = "99";
    const int result = driver.RunModal(*dialog, [&]() {
        EXPECT_EQ(dialog->passwordEdit.GetValue(), "99");
        driver.ClickControl(dialog->okButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "99");
}

TEST_F(PasswordDialogTest, CancelEndsWithTwo)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() {
        TypeIntoEntry(*dialog, "1234");
        driver.ClickControl(dialog->cancelButton);
    });
    EXPECT_EQ(result, 2);
    EXPECT_NE(dialog->failed, 0);
}

TEST_F(PasswordDialogTest, HiddenCancelLeavesOkAndTheCloseBox)
{
    auto dialog = MakePasswordDialog();
    // Has to be set before the dialog is shown, as the step looks at the buttons right away.
    dialog->hideCancel = true;
    const int result = driver.RunModal(*dialog, [&]() {
        EXPECT_FALSE(dialog->cancelButton.IsShown());
        EXPECT_TRUE(dialog->okButton.IsShown());
        driver.CloseBox(*dialog);
    });
    // The dialog must have ended by its close box: 1 would mean confirmed, and kLeftOpen that the
    // driver had to end it.
    EXPECT_NE(result, 1);
    EXPECT_NE(result, GuiDriver::kLeftOpen);
}

TEST_F(PasswordDialogTest, LayoutAndTextsInEveryLanguage)
{
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        // Set ahead of the constructor, so that the dialog is made in this language.
        CMyString::m_iType = language;
        auto dialog = MakePasswordDialog();
        driver.RunModal(*dialog, [&]() {
            EXPECT_EQ(dialog->GetClientSize(), wxSize(288, 132));
            // The caption is at least as laid out (136 x 16) and as large as
            // its text, above the entry row and within the window.
            const wxRect prompt = Place(dialog->promptLabel);
            // GetLabelText leaves out the "&" of a mnemonic, which takes no room on the screen.
            const wxSize text = dialog->promptLabel.GetTextExtent(dialog->promptLabel.GetLabelText());
            EXPECT_EQ(prompt.GetPosition(), wxPoint(11, 11));
            EXPECT_GE(prompt.width, 136);
            EXPECT_GE(prompt.height, 16);
            EXPECT_GE(prompt.width, text.x);
            EXPECT_GE(prompt.height, text.y);
            // GetRight is the last pixel inside: 11 + 136 - 1 = 146 for the smallest caption. The
            // limit is 288 - 11 = 277, the same margin as on the left.
            EXPECT_LE(prompt.GetRight(), dialog->GetClientSize().x - 11);
            // The entry row starts at 32, so from 11 the caption may be at most 21 pixels high.
            EXPECT_LT(prompt.GetBottom(), 32);
            EXPECT_EQ(Place(dialog->passwordEdit), wxRect(11, 32, 203, 32));
            // Starts where the entry ends, 11 + 203 = 214.
            EXPECT_EQ(Place(dialog->keyboardButton), wxRect(214, 32, 41, 32));
            EXPECT_EQ(Place(dialog->okButton), wxRect(44, 73, 80, 25));
            // A caption wider than the 80 pixels ("&Annullieren") widens its button.
            const wxRect cancel = Place(dialog->cancelButton);
            // The left edge stays fixed, so a longer caption widens the button to the right, away
            // from OK, which ends at 124.
            EXPECT_EQ(cancel.GetPosition(), wxPoint(142, 73));
            EXPECT_EQ(cancel.height, 25);
            EXPECT_GE(cancel.width, 80);
            EXPECT_GT(cancel.width, dialog->cancelButton.GetTextExtent(dialog->cancelButton.GetLabelText()).x);
            EXPECT_TRUE(dialog->cancelButton.IsShown());

            // The texts of a message lie at consecutive ids, one for each language, so the
            // language number is added to the first id.
            EXPECT_EQ(dialog->GetTitle(), Catalogue(msg::common::kEnterPassword + language));
            EXPECT_EQ(dialog->promptLabel.GetLabel(), Catalogue(msg::common::kEnterPassword + language));
            // GetLabel keeps the "&", so it can be compared with the catalogue text as it stands.
            EXPECT_EQ(dialog->cancelButton.GetLabel(), Catalogue(msg::common::kCancel + language));
            EXPECT_EQ(dialog->okButton.GetLabel(), Catalogue(msg::common::kOk + language));
            EXPECT_EQ(dialog->prompt, CMyString::Text(msg::common::kEnterPassword + language));
            EXPECT_EQ(dialog->passwordEdit.GetName(), "text");
            EXPECT_EQ(dialog->promptLabel.GetName(), "staticText");
            EXPECT_EQ(dialog->GetName(), "dialog");
            EXPECT_TRUE(dialog->passwordEdit.HasFlag(wxTE_PASSWORD));
            // The default item is the button that Return presses, which the next test relies on.
            EXPECT_EQ(dialog->GetDefaultItem(), &dialog->okButton);
        });
    }
}

TEST_F(PasswordDialogTest, ReturnInTheEntryConfirmsLikeOk)
{
    const struct {
        const char* typed;
        const char* preset;
        bool hideCancel;
    } cases[] = {
        {"1234", "", false},
        {"", "", false},
        {"", "77", false},
        {"5678", "", true},
    };
    // No row has both a preset and typed text, so the expected sum below is whichever of the two
    // is set, and the cursor's place in a preset does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\", preset \"" + c.preset + "\"");
        auto dialog = MakePasswordDialog();
        dialog->password = c.preset;
        dialog->hideCancel = c.hideCancel;
        const int result = driver.RunModal(*dialog, [&]() {
            TypeIntoEntry(*dialog, c.typed);
            // Return counts only if the entry has the focus. If not, the step ends here and the
            // driver closes the dialog, so the result check fails too.
            ASSERT_EQ(wxWindow::FindFocus(), &dialog->passwordEdit);
            driver.Key(XK_Return);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(dialog->password.view(), std::string(c.preset) + c.typed);
        EXPECT_EQ(dialog->failed, 0);
    }
}

// The keypad's Enter has a keysym of its own, so handling Return alone would not cover it.
TEST_F(PasswordDialogTest, KeypadEnterInTheEntryConfirmsToo)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() {
        TypeIntoEntry(*dialog, "4321");
        driver.Key(XK_KP_Enter);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "4321");
}

// The card PIN loop shows one dialog object again for every try.
TEST_F(PasswordDialogTest, ShownAgainTheDialogKeepsItsGeometry)
{
    CMyString::m_iType = 1;
    auto dialog = MakePasswordDialog();
    std::vector<Geometry> shown;
    for (int show = 0; show < 3; ++show) {
        SCOPED_TRACE(show + 1);
        // The member presets the entry, so without this the second show would start with "1000"
        // from the first.
        dialog->password.clear();
        // Another PIN for each show, 1000 to 1002, so that a password left from the show before
        // cannot pass.
        const std::string pin = std::to_string(1000 + show);
        const int result = driver.RunModal(*dialog, [&]() {
            // Taken before any input, as soon as the dialog is on screen.
            shown.push_back(GeometryOf(*dialog));
            TypeIntoEntry(*dialog, pin);
            if (show == 2)
                GuiDriver::Screenshot(std::string(QOMET_SCREENSHOT_DIR) + "/password_third_show_en.png");
            // Input lands where the first show had the buttons.
            driver.Click(*dialog, shown.front().ok.GetPosition() + wxPoint(40, 12));
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(dialog->password.view(), pin);
    }
    // Each entry comes from a step that ran; the indexing below needs all three.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].window, wxSize(288, 132));
    EXPECT_EQ(shown[0].entry, wxRect(11, 32, 203, 32));
    EXPECT_EQ(shown[0].ok, wxRect(44, 73, 80, 25));
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
}

// The entry's "12" goes to the keyboard as its preset, "3" makes it "123", and Enter brings that
// back in place of the old text. Appending would give "12123".
TEST_F(PasswordDialogTest, KeyboardTextReplacesTheEntry)
{
    auto dialog = MakePasswordDialog();
    CSecretString presetSeen;
    const int result = driver.RunModal(*dialog, [&]() {
        TypeIntoEntry(*dialog, "12");
        // A waiting click would let the dialog handle it inside this step, and a keyboard running
        // modally there would hold the step. The driver runs no other step meanwhile, so nothing
        // could work the keyboard.
        driver.ClickControlNoWait(dialog->keyboardButton);
        // It opens next to the prompt whose entry it fills, not over it.
        driver.RunWhen([&]() {
                           // If the two windows go on overlapping this never comes true; the
                           // driver then fails the test after 60 seconds and ends the open
                           // dialogs.
                           return OpenKeyboard() != nullptr && OpenKeyboard()->IsShownOnScreen()
                               && !OpenKeyboard()->GetScreenRect().Intersects(dialog->GetScreenRect());
                       },
                       [&]() {
                           CKeyboardDlg& keyboard = *OpenKeyboard();
                           // Copied out because the keyboard is gone by the time of the check. If
                           // this step never runs the copy stays empty and the check fails.
                           presetSeen = keyboard.typedText;
                           EXPECT_EQ(keyboard.GetId(), 202);
                           EXPECT_EQ(keyboard.GetTitle(), "Klawiatura");
                           EXPECT_EQ(keyboard.GetClientSize(), wxSize(350, 170));
                           driver.Click(keyboard, KeyCentre("3"));
                           driver.Click(keyboard, KeyCentre("Enter"));
                           // Queued while this step still runs, so RunModal sees a step left and
                           // does not end the dialog. It runs after this step has returned and may
                           // use only what lives in the test body, not the keyboard reference.
                           driver.RunWhen(NoKeyboard, [&]() {
                               // The keyboard's text is in the entry, and the dialog still waits.
                               EXPECT_TRUE(dialog->IsModal());
                               EXPECT_EQ(dialog->passwordEdit.GetValue(), "123");
                               driver.ClickControl(dialog->okButton);
                           });
                       });
    });
    EXPECT_EQ(presetSeen.view(), "12");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "123");
}

// The "7" clicked on the keyboard is dropped with it, since only Enter hands its text over.
TEST_F(PasswordDialogTest, ClosedKeyboardLeavesTheEntry)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() {
        TypeIntoEntry(*dialog, "55");
        driver.ClickControlNoWait(dialog->keyboardButton);
        driver.RunWhen([]() { return OpenKeyboard() != nullptr; },
                       [&]() {
                           CKeyboardDlg& keyboard = *OpenKeyboard();
                           driver.Click(keyboard, KeyCentre("7"));
                           driver.CloseBox(keyboard);
                           driver.RunWhen(NoKeyboard, [&]() {
                               EXPECT_EQ(dialog->passwordEdit.GetValue(), "55");
                               driver.ClickControl(dialog->okButton);
                           });
                       });
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->password.view(), "55");
}

// Enter on the keyboard writes to the password member at once, and Cancel does not take it back. A
// caller must therefore go by the result 2 and not by an empty password.
TEST_F(PasswordDialogTest, CancelAfterTheKeyboardKeepsItsTextInTheMember)
{
    auto dialog = MakePasswordDialog();
    const int result = driver.RunModal(*dialog, [&]() {
        driver.ClickControlNoWait(dialog->keyboardButton);
        driver.RunWhen([]() { return OpenKeyboard() != nullptr; },
                       [&]() {
                           CKeyboardDlg& keyboard = *OpenKeyboard();
                           EXPECT_EQ(keyboard.typedText.view(), "");
                           driver.Click(keyboard, KeyCentre("Shift"));
                           driver.Click(keyboard, KeyCentre("k"));
                           driver.Click(keyboard, KeyCentre("Enter"));
                           driver.RunWhen(NoKeyboard, [&]() { driver.ClickControl(dialog->cancelButton); });
                       });
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(dialog->password.view(), "K");
}

}  // namespace

namespace {

// Creation by name goes through the class information of wxWidgets, so a rename or a lost
// registration of the class shows here.
TEST(PasswordDialogClass, IsCreatedDynamicallyByItsName)
{
    dialogtest::ExpectCreatableByClassName<CPasswordDialog>("CPasswordDialog");
}

}  // namespace
