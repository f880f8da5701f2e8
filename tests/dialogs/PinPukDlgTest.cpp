/*
 * Drives the PIN dialog with real mouse and keyboard input and checks its focus, entry rules,
 * layout and translated texts. Except for the class-name check, each test queues its steps on a
 * CUiScript, calls Start() and only then enters ShowModal(), which blocks until one of the steps
 * ends the dialog. Checks on the open dialog therefore live inside the queued lambdas, while the
 * modal result and the script's own success are tested afterwards. OK is expected to give 1 and
 * Cancel 2.
 */
#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "ui/CPinPukDlg.h"
#include "ui/sample.h"

namespace {

using dialogtest::LanguageScope;
using dialogtest::PressBoxOk;
using dialogtest::ShownBox;
using dialogtest::TypeInto;
using dialogtest::Utf8;
using dialogtest::WaitForBox;

constexpr long kPinPukStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// As the card initialisation operation shows it.
struct PinPukDialog {
    // _() translates at the moment the dialog is constructed, so a test that sets a language has
    // to create its LanguageScope before this object.
    PinPukDialog() : dlg(nullptr, 10000, _("PinPukDlg"), wxPoint(0, 0), wxDefaultSize, kPinPukStyle) {}
    CPinPukDlg dlg;
};

TEST(PinPukDlgTest, CursorStartsInTheNewPinField)
{
    PinPukDialog p;
    CPinPukDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    // The queued lambdas capture the dialog and the input by reference and run during ShowModal(),
    // so these locals have to live until it returns. The pointer is parked 5 pixels inside the
    // bottom right corner, away from the entries, so that only the initial focus decides where the
    // keys go.
    script.WaitShown(dlg)
        .Then([&] { EXPECT_EQ(wxWindow::FindFocus(), &dlg.newField); })
        // Typing without clicking anywhere lands in the new-PIN field.
        .Then([&] { input.MoveTo(dlg.GetScreenPosition() + wxPoint(dlg.GetSize().x - 5, dlg.GetSize().y - 5)); })
        .Then([&] { input.Type("4321"); })
        .WaitUntil([&] { return dlg.newField.GetValue() == "4321"; }, "typed into the new-PIN field")
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    // The Cancel click is the last queued step, so 2 also shows that the script got that far.
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// What OK does with the entries: end, or say why not and stay open.
enum class PinPukOutcome { Ends, Differ, BreaksRule };

struct PinPukEntries {
    const char* entered;
    const char* repeated;
    PinPukOutcome outcome;
};

// The rows sit at the edges of the rule: lengths 4 and 16 pass, while 0, 3 and 17 break it. "abcd"
// against "ABCD" shows that case counts, and "12345678" against "12345679" that the last character
// does. For "1234" and "123" the mismatch is what must be reported, although the second entry is
// also too short.
const PinPukEntries kPinPukEntries[] = {
    {"1234", "1234", PinPukOutcome::Ends},
    {"1234567890123456", "1234567890123456", PinPukOutcome::Ends},
    {"", "", PinPukOutcome::BreaksRule},
    {"123", "123", PinPukOutcome::BreaksRule},
    {"12345678901234567", "12345678901234567", PinPukOutcome::BreaksRule},
    {"abcd", "ABCD", PinPukOutcome::Differ},
    {"1234", "123", PinPukOutcome::Differ},
    {"12345678", "12345679", PinPukOutcome::Differ},
};

class PinPukDlgEntriesTest : public testing::TestWithParam<PinPukEntries> {};

TEST_P(PinPukDlgEntriesTest, OkEndsOnlyWhenEntriesAgreeAndKeepTheRule)
{
    const PinPukEntries& e = GetParam();
    // The expected messages are spelt out in English, so the language is fixed before the dialog
    // is built.
    LanguageScope english(1);
    PinPukDialog p;
    CPinPukDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg).Then([&] {
        wxString shown = dlg.ruleText.GetLabel();
        shown.Replace("\n", " ");  // on as many lines as the entries' width needs
        EXPECT_EQ(shown, "The PIN must have 4 to 16 characters.");
    });
    TypeInto(script, input, dlg.newField, e.entered);
    TypeInto(script, input, dlg.repeatField, e.repeated);
    script.Then([&] { input.ClickCentre(dlg.okButton); });
    // Only a refused pair gets steps for a message box. An accepted pair has none queued, so the
    // OK click itself must end the dialog.
    if (e.outcome != PinPukOutcome::Ends) {
        WaitForBox(script).Then([&] {
            EXPECT_EQ(ShownBox()->GetText()->GetLabel(), e.outcome == PinPukOutcome::Differ
                                                             ? "PINs differ"
                                                             : "The PIN must have 4 to 16 characters.");
            EXPECT_TRUE(dialogtest::BoxShows(*ShownBox(), CGfxRes::Bitmap_MAC_WARNING_SMALL));
        });
        PressBoxOk(script, input)
            .Then([&] {
                EXPECT_TRUE(dlg.IsShown());
                // A refusal must leave the first entry as it was typed, not clear it.
                EXPECT_EQ(dlg.newField.GetValue(), e.entered);
            })
            .Then([&] { input.ClickCentre(dlg.cancelButton); });
    }
    script.Start();
    // A refused pair reaches 2 only through the Cancel click queued above; if OK had let it
    // through, the result would differ.
    EXPECT_EQ(dlg.ShowModal(), e.outcome == PinPukOutcome::Ends ? 1 : 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    if (e.outcome == PinPukOutcome::Ends) {
        // The accepted PIN is read from newText after the dialog has ended, not from the entry
        // field.
        EXPECT_EQ(dlg.newText.view(), e.entered);
    }
}

INSTANTIATE_TEST_SUITE_P(PinPukEntries, PinPukDlgEntriesTest, testing::ValuesIn(kPinPukEntries));

TEST(PinPukDlgTest, GeometryInDialogUnits)
{
    PinPukDialog p;
    CPinPukDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // Sized to its controls, with the left margin of the labels all
            // round, not to the 258 x 270 units the layout was drawn in.
            const wxPoint margin = dlg.ConvertDialogToPixels(wxPoint(17, 15));
            // The union spans both buttons, so its bottom edge is that of whichever reaches lower.
            const wxRect buttons = dlg.okButton.GetRect().Union(dlg.cancelButton.GetRect());
            // The rule under the buttons is the lowest control.
            EXPECT_GT(dlg.ruleText.GetPosition().y, buttons.GetBottom());
            // GetBottom() is the last pixel row inside the control, hence the + 1. A label at y
            // 200 with height 30 has its bottom at 229, so with a margin of 24 the client height
            // must be 254.
            EXPECT_EQ(dlg.GetClientSize().y, dlg.ruleText.GetRect().GetBottom() + 1 + margin.y);
            EXPECT_LT(dlg.GetClientSize().x, dlg.ConvertDialogToPixels(wxSize(258, 270)).x);
            EXPECT_EQ(dlg.GetId(), 10000);
            EXPECT_EQ(dlg.GetDefaultItem(), &dlg.okButton);
            // Dialog units scale with the dialog's font, so the expected places are converted by
            // the dialog itself instead of being fixed in pixels.
            EXPECT_EQ(dlg.newField.GetPosition(), dlg.ConvertDialogToPixels(wxPoint(18, 30)));
            EXPECT_EQ(dlg.repeatField.GetPosition(), dlg.ConvertDialogToPixels(wxPoint(18, 60)));
            EXPECT_EQ(dlg.cancelButton.GetPosition(), dlg.ConvertDialogToPixels(wxPoint(73, 100)));
            // Only the width is compared; the height may vary with the toolkit and font.
            EXPECT_EQ(dlg.newField.GetSize().x, dlg.ConvertDialogToPixels(wxSize(100, 0)).x);
        })
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

struct PinPukLanguageCase {
    int language;
    const char* title;
    const char* entered;
    const char* repeated;
    const char* differ;
    const char* cancel;
};

// The texts are UTF-8 bytes. A hex escape swallows all hex digits after it, but here none is
// followed by one, so no literal has to be split.
const PinPukLanguageCase kPinPukLanguages[] = {
    {0, "Inicjalizacja karty", "Podaj nowy PIN", "Powt\xC3\xB3rz nowy PIN", "Wprowadzono r\xC3\xB3\xC5\xBCne PINy", "&Anuluj"},
    {1, "Card initialization", "New PIN", "Retry new PIN", "PINs differ", "&Cancel"},
    {2, "Karteninitialisierung", "Neue PIN eingeben", "Neue PIN best\xC3\xA4tigen", "Nicht dieselbe PIN eingegeben", "&Annullieren"},
};

class PinPukDlgLanguageTest : public testing::TestWithParam<PinPukLanguageCase> {};

TEST_P(PinPukDlgLanguageTest, TextsComeFromTheCatalogue)
{
    const PinPukLanguageCase& c = GetParam();
    LanguageScope language(c.language);
    PinPukDialog p;
    CPinPukDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            EXPECT_EQ(dlg.GetTitle(), Utf8(c.title));
            EXPECT_EQ(dlg.newLabel.GetLabel(), Utf8(c.entered));
            EXPECT_EQ(dlg.repeatLabel.GetLabel(), Utf8(c.repeated));
            // GetLabel() keeps the ampersand that marks the access key, so the expected text holds
            // it too.
            EXPECT_EQ(dlg.cancelButton.GetLabel(), Utf8(c.cancel));
            EXPECT_EQ(dlg.okButton.GetLabel(), "OK");
        })
        .Screenshot(std::string("pinpukdlg_") + dialogtest::kLanguageNames[c.language]);
    // Both entries have four characters and so keep the length rule; only the difference between
    // them is left to be reported.
    TypeInto(script, input, dlg.newField, "1234");
    TypeInto(script, input, dlg.repeatField, "4321");
    script.Then([&] { input.ClickCentre(dlg.okButton); });
    WaitForBox(script)
        .Then([&] { EXPECT_EQ(ShownBox()->GetText()->GetLabel(), Utf8(c.differ)); })
        .Screenshot(std::string("pinpukdlg_differ_") + dialogtest::kLanguageNames[c.language]);
    PressBoxOk(script, input)
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// The language name becomes the suffix of the test name, so it has to be unique for each row and
// fit for an identifier.
INSTANTIATE_TEST_SUITE_P(Languages, PinPukDlgLanguageTest, testing::ValuesIn(kPinPukLanguages),
                         [](const auto& info) { return std::string(dialogtest::kLanguageNames[info.param.language]); });

TEST(PinPukDlgTest, CloseBoxIsNotOk)
{
    PinPukDialog p;
    CPinPukDlg& dlg = p.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg);
    TypeInto(script, input, dlg.newField, "1234");
    script.Then([&] { input.CloseWindowAt(dlg.GetScreenPosition() + wxPoint(5, 5)); }).Start();
    // The exact code is left open; what counts is that closing the window is not taken for the 1
    // of a confirmed PIN.
    EXPECT_NE(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(PinPukDlgTest, IsCreatableByClassName)
{
    dialogtest::ExpectCreatableByClassName<CPinPukDlg>("CPinPukDlg");
}

}  // namespace
