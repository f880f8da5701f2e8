/*
 * Runs the PIN change dialog modally and checks what OK, Cancel, Return and the close box make of
 * the typed entries, along with its layout and its texts in three languages. A run builds a
 * PinDialog, queues steps on a CUiScript, starts it and only then calls ShowModal, which returns
 * once a step has ended the dialog: 1 for OK, 2 for Cancel. Refused entries bring up a message
 * box, which the script closes before it goes back to the dialog. Accepted entries are read from
 * the dialog's text members after ShowModal has returned.
 */
#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "text/MessageId.h"
#include "ui/CPinDlg.h"
#include "ui/CPinRuleText.h"
#include "ui/sample.h"

namespace {

using dialogtest::CatalogueText;
using dialogtest::LanguageScope;
using dialogtest::PressBoxOk;
using dialogtest::ShownBox;
using dialogtest::TypeInto;
using dialogtest::Utf8;
using dialogtest::Utf8;
using dialogtest::WaitForBox;

// wxDIALOG_NO_PARENT matters with the null parent below: without it wxWidgets may pick the
// application's top window as parent.
constexpr long kStyle = wxCAPTION | wxTAB_TRAVERSAL | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT;

// As the PIN change operation shows it.
struct PinDialog {
    // The mode is set after construction and before ShowModal. The title given here does not last:
    // once shown, the dialog has the catalogue's title, as PinDlgLanguageTest checks.
    PinDialog() : dlg(nullptr, 417, _("PIN"), wxPoint(0, 0), wxDefaultSize, kStyle) { dlg.mode = 0; }
    CPinDlg dlg;
};

// What OK does with the entries: end, or say why not and stay open.
enum class Outcome { Ends, Differ, BreaksRule };

// One row of input: the texts typed into the current, new and repeat fields, and what OK must then
// do.
struct Entries {
    const char* current;
    const char* entered;
    const char* repeated;
    Outcome outcome;
};

// Each refused row has one reason only, so the result does not depend on which check runs first:
// the BreaksRule pairs are equal but 0, 2 or 17 characters long, and the Differ pairs have four to
// six characters but do not match.
const Entries kEntries[] = {
    {"0000", "1234", "1234", Outcome::Ends},
    {"", "abcd", "abcd", Outcome::Ends},  // an empty current entry passes here
    {"0000", "", "", Outcome::BreaksRule},
    {"0000", "12", "12", Outcome::BreaksRule},
    {"0000", "12345678901234567", "12345678901234567", Outcome::BreaksRule},
    {"0000", "1234", "12345", Outcome::Differ},  // one character longer
    {"0000", "abcd", "abcD", Outcome::Differ},   // letter case counts
    {"0000", "Secret", "secret", Outcome::Differ},
};

class PinDlgEntriesTest : public testing::TestWithParam<Entries> {};

TEST_P(PinDlgEntriesTest, OkEndsOnlyWhenNewEntriesAgreeAndKeepTheRule)
{
    const Entries& e = GetParam();
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg).Then([&] {
        // The label may be wrapped to the dialog's width, so line breaks are turned back into
        // blanks before comparing. The expected text is built from dlg.rule and so follows the
        // rule this dialog holds.
        wxString shown = dlg.ruleText.GetLabel();
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, Utf8(CPinRuleText::Text(dlg.rule).c_str()));
    });
    // For an empty text TypeInto only clicks the field and waits until it is empty, so the empty
    // rows take the same path.
    TypeInto(script, input, dlg.currentField, e.current);
    TypeInto(script, input, dlg.newField, e.entered);
    TypeInto(script, input, dlg.repeatField, e.repeated);
    script.Then([&] { input.ClickCentre(dlg.okButton); });
    // Decided while the script is being put together, before the dialog is shown: only refused
    // rows get the steps for the message box.
    if (e.outcome != Outcome::Ends) {
        WaitForBox(script).Then([&] {
            wxString shown = ShownBox()->GetText()->GetLabel();
            shown.Replace("\n", " ");
            EXPECT_EQ(shown, e.outcome == Outcome::Differ ? CatalogueText(msg::pinChange::kPasswordsDiffer)
                                                          : Utf8(CPinRuleText::Text(dlg.rule).c_str()));
            EXPECT_TRUE(dialogtest::BoxShows(*ShownBox(), CGfxRes::Bitmap_MAC_WARNING_SMALL));
        });
        PressBoxOk(script, input)
            .Then([&] {
                // Refusal must leave the dialog open with both new entries untouched. The click on
                // Cancel that follows is what lets ShowModal return for these rows.
                EXPECT_TRUE(dlg.IsShown());
                EXPECT_EQ(dlg.newField.GetValue(), e.entered);
                EXPECT_EQ(dlg.repeatField.GetValue(), e.repeated);
            })
            .Then([&] { input.ClickCentre(dlg.cancelButton); });
    }
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), e.outcome == Outcome::Ends ? 1 : 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // The text members are compared only after OK. The dialog has closed by now, but the object
    // still lives in `p`.
    if (e.outcome == Outcome::Ends) {
        EXPECT_EQ(dlg.currentText.view(), e.current);
        EXPECT_EQ(dlg.newText.view(), e.entered);
        EXPECT_EQ(dlg.repeatText.view(), e.repeated);
    }
}

// No name generator is given, so the tests are numbered 0 to 7 by row, and a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Entries, PinDlgEntriesTest, testing::ValuesIn(kEntries));

TEST(PinDlgTest, CancelEndsWithTwo)
{
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg);
    // The repeat field stays empty, so the new entries do not agree. Cancel must end the dialog
    // all the same, without a message box.
    TypeInto(script, input, dlg.newField, "1234");
    script.Then([&] { input.ClickCentre(dlg.cancelButton); }).Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(PinDlgTest, EnterInARepeatFieldIsOk)
{
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg);
    TypeInto(script, input, dlg.newField, "5678");
    TypeInto(script, input, dlg.repeatField, "5678");
    // The focus is still in the repeat field, which TypeInto clicked last. The current entry stays
    // empty, which OK accepts, as a row of kEntries shows.
    script.Then([&] { input.Key("Return"); }).Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(dlg.newText.view(), "5678");
}

TEST(PinDlgTest, GeometryAndModeAfterInit)
{
    // Has to stand before the dialog, so that its captions are loaded and measured in English.
    LanguageScope english(1);  // captions that fit the 300 pixels
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    // Dialog units of the font the controls were made with, before the
    // dialog switched to its 12-point font.
    wxDialog plain(nullptr, wxID_ANY, "");
    // Dialog units are quarters of the average character width and eighths of its height: with a
    // character of 8 by 16 pixels, (7, 18) becomes (14, 36). Positions are therefore not fixed in
    // pixels but follow the font.
    const auto at = [&](int x, int y) { return plain.ConvertDialogToPixels(wxPoint(x, y)); };
    script.WaitShown(dlg)
        .Then([&] {
            EXPECT_EQ(dlg.mode, CPinDlg::MODE_CHANGE);
            // 300 x 300, taller where the rule under the buttons needs it.
            EXPECT_EQ(dlg.GetClientSize().x, 300);
            EXPECT_GE(dlg.GetClientSize().y, 300);
            EXPECT_EQ(dlg.GetId(), 417);
            EXPECT_EQ(dlg.GetDefaultItem(), &dlg.okButton);
            EXPECT_EQ(dlg.currentField.GetPosition(), at(7, 18));
            EXPECT_EQ(dlg.repeatField.GetPosition(), at(7, 87));
            EXPECT_EQ(dlg.okButton.GetPosition(), at(23, 114));
            EXPECT_TRUE(dlg.newField.HasFlag(wxTE_PASSWORD));
            // The rule under the buttons, inside the window.
            EXPECT_GT(dlg.ruleText.GetPosition().y, dlg.okButton.GetRect().GetBottom());
            // GetBottom and GetRight name the last pixel inside, so in a client area 300 wide the
            // text may reach 299.
            EXPECT_LE(dlg.ruleText.GetRect().GetBottom(), dlg.GetClientSize().y - 1);
            EXPECT_LE(dlg.ruleText.GetRect().GetRight(), dlg.GetClientSize().x - 1);
        })
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

struct LanguageCase {
    // Used both as the process-wide language and as the index into kLanguageNames, so it must be
    // 0, 1 or 2.
    int language;
    const char* title;
    const char* current;
    const char* entered;
    const char* repeated;
    const char* cancel;
};

// The texts are UTF-8 bytes. No literal needs splitting after an escape, because the next
// character is never a hex digit. The ampersand marks the shortcut letter and is part of what
// GetLabel returns.
const LanguageCase kLanguages[] = {
    {0, "Zmie\xC5\x84 has\xC5\x82o", "Podaj aktualne has\xC5\x82o do no\xC5\x9Bnika certyfikatu",
     "Podaj nowe has\xC5\x82o do no\xC5\x9Bnika certyfikatu",
     "Powt\xC3\xB3rz nowe has\xC5\x82o do no\xC5\x9Bnika certyfikatu", "&Anuluj"},
    {1, "Change password", "Enter the current password", "Enter new password", "Repeat new password", "&Cancel"},
    {2, "Passwort \xC3\xA4ndern", "Aktuelles Passwort eingeben", "Neues Passwort eingeben",
     "Neues Passwort wiederholen", "&Annullieren"},
};

class PinDlgLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(PinDlgLanguageTest, TextsComeFromTheCatalogue)
{
    const LanguageCase& c = GetParam();
    // Declared before the dialog, so it is destroyed after it: the old language comes back only
    // when the dialog is gone.
    LanguageScope language(c.language);
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            EXPECT_EQ(dlg.GetTitle(), Utf8(c.title));
            EXPECT_EQ(dlg.currentLabel.GetLabel(), Utf8(c.current));
            EXPECT_EQ(dlg.newLabel.GetLabel(), Utf8(c.entered));
            EXPECT_EQ(dlg.repeatLabel.GetLabel(), Utf8(c.repeated));
            // Every caption shows whole.
            for (const wxStaticText* label : {&dlg.currentLabel, &dlg.newLabel, &dlg.repeatLabel}) {
                // A label narrower than its best size would cut its caption off.
                EXPECT_EQ(label->GetSize().x, label->GetBestSize().x);
                // Asks for at least as much room on the right as on the left: with a label at x 14
                // in 300 pixels, its last pixel may be 286 at most.
                EXPECT_LE(label->GetRect().GetRight(), dlg.GetClientSize().x - label->GetPosition().x);
            }
            EXPECT_EQ(dlg.cancelButton.GetLabel(), Utf8(c.cancel));
            EXPECT_EQ(dlg.okButton.GetLabel(), "OK");
        })
        .Screenshot(std::string("pindlg_") + dialogtest::kLanguageNames[c.language]);
    // Two digits swapped at equal length, so OK brings up the box about differing entries for the
    // second screenshot.
    TypeInto(script, input, dlg.newField, "1234");
    TypeInto(script, input, dlg.repeatField, "1243");
    script.Then([&] { input.ClickCentre(dlg.okButton); });
    WaitForBox(script).Screenshot(std::string("pindlg_differ_") + dialogtest::kLanguageNames[c.language]);
    PressBoxOk(script, input)
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// Names each test after its language, pl, en or de. The names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Languages, PinDlgLanguageTest, testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(dialogtest::kLanguageNames[info.param.language]); });

TEST(PinDlgTest, CloseBoxIsNotOk)
{
    PinDialog p;
    CPinDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg);
    TypeInto(script, input, dlg.newField, "1234");
    script.Then([&] { input.CloseWindowAt(dlg.GetScreenPosition() + wxPoint(5, 5)); }).Start();
    // Only 1 is ruled out, since that would mean the entries were accepted. The exact code for
    // closing is left open.
    EXPECT_NE(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(PinDlgTest, IsCreatableByClassName)
{
    // Creation by name needs the class registered with wxWidgets' run-time class information and a
    // default constructor. The dialog is made and deleted without being shown.
    dialogtest::ExpectCreatableByClassName<CPinDlg>("CPinDlg");
}

}  // namespace
