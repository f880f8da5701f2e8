/*
 * Shows the reader selection dialog with made-up readers and card labels and works it with real
 * input. ReaderDialog builds and fills the dialog, then a test queues its steps on a CUiScript,
 * starts it and blocks in ShowModal() while the steps run. OK is expected to give 1, with the
 * chosen row in selectedIndex, and Cancel 2. The name and label arrays are parallel: entry i of
 * both belongs to row i.
 */
#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "text/MessageId.h"
#include "ui/CSelectReaderDlg.h"
#include "ui/sample.h"

namespace {

using dialogtest::CatalogueText;
using dialogtest::LanguageScope;
using dialogtest::PressBoxOk;
using dialogtest::ShownBox;
using dialogtest::Utf8;
using dialogtest::WaitForBox;

constexpr long kReaderStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// As the token layer shows it.
struct ReaderDialog {
    ReaderDialog(char** names, char** cardLabels, int count)
        : dlg(nullptr, 421, _("Select Reader"), wxPoint(0, 0), wxSize(366, 253), kReaderStyle)
    {
        // The count goes in with the names, and SetLabels() gets none, so the label array needs an
        // entry for each reader. The refresh callback further down fills the dialog in the same
        // order.
        dlg.SetReaders(names, count);
        dlg.SetLabels(cardLabels);
    }
    CSelectReaderDlg dlg;
};

// The texts end in padding blanks, so comparing them with the cells also shows that the list drops
// the padding. They are writable arrays because the dialog takes char**, to which string literals
// do not convert.
char reader0[] = "SoftHSM slot 0                  ";
char reader1[] = "Gemalto PC Twin Reader 00 00    ";
char label0[] = "Brenvik karta                   ";
char label1[] = "Drugi token                     ";
char* twoReaders[] = {reader0, reader1};
char* twoLabels[] = {label0, label1};

wxString Cell(const wxListCtrl& list, long row, int column)
{
    return list.GetItemText(row, column);
}

// A padded name or label as the list shows it: without its trailing blanks.
wxString Unpadded(const char* text)
{
    // Only the end is stripped; the blank inside "Drugi token" stays.
    return wxString(text).Strip(wxString::trailing);
}

// The row must exist when this is called. The point is relative to the list, which is why
// ClickAt() is given the list as well: a row at (0, 24) of 300 x 20 pixels gives (150, 34).
wxPoint RowCentre(const wxListCtrl& list, long row)
{
    wxRect rect;
    list.GetItemRect(row, rect);
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

TEST(SelectReaderDlgTest, RowsShowReadersAndLabelsInOrder)
{
    ReaderDialog r(twoReaders, twoLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // ASSERT_EQ leaves only this lambda: with a wrong row count the cells are not read,
            // and the Cancel click remains a step of its own.
            ASSERT_EQ(dlg.readerList.GetItemCount(), 2);
            EXPECT_EQ(Cell(dlg.readerList, 0, 0), Unpadded(reader0));
            EXPECT_EQ(Cell(dlg.readerList, 0, 1), Unpadded(label0));
            EXPECT_EQ(Cell(dlg.readerList, 1, 0), Unpadded(reader1));
            EXPECT_EQ(Cell(dlg.readerList, 1, 1), Unpadded(label1));
            const int w = dlg.readerList.GetSize().x - 1;
            // The division comes first and drops the remainder. For w = 345 a tenth is 34, so the
            // columns are 204 and 136 wide and 5 pixels stay free; multiplying first would give
            // 207 and 138.
            EXPECT_EQ(dlg.readerList.GetColumnWidth(0), (w / 10) * 6);
            EXPECT_EQ(dlg.readerList.GetColumnWidth(1), (w / 10) * 4);
        })
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(SelectReaderDlgTest, OkWithoutSelectionWarnsThenSecondRowEndsWithOne)
{
    ReaderDialog r(twoReaders, twoLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    CRealInput input;
    CUiScript script;
    // No row has been clicked yet, so this OK has nothing to confirm and must bring up the message
    // box.
    script.WaitShown(dlg).Then([&] { input.ClickCentre(dlg.okButton); });
    WaitForBox(script)
        .Then([&] {
            // No LanguageScope is set in this test, so the expected text is taken from the
            // catalogue instead of being spelt out.
            EXPECT_EQ(ShownBox()->GetText()->GetLabel(), CatalogueText(msg::reader::kChooseOne));
            EXPECT_TRUE(dialogtest::BoxShows(*ShownBox(), CGfxRes::Bitmap_MAC_INFO_SMALL));
            EXPECT_TRUE(dlg.IsShown());
        })
        .Screenshot("selectreader_nosel_pl");
    // The box has to be gone before the list can be clicked. RowCentre() is called inside the
    // step, so it measures the row as it is laid out at that moment.
    PressBoxOk(script, input)
        .Then([&] { EXPECT_TRUE(dlg.IsShown()); })
        .Then([&] { input.ClickAt(dlg.readerList, RowCentre(dlg.readerList, 1)); })
        .WaitUntil([&] { return dlg.readerList.GetItemState(1, wxLIST_STATE_SELECTED) != 0; }, "row 1 selected")
        .Then([&] { input.ClickCentre(dlg.okButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // Rows count from 0, so the second reader is 1; an index that stayed at 0 would fail here.
    EXPECT_EQ(dlg.selectedIndex, 1);
}

char reader2[] = "Omnikey 3121 00 00              ";
char label2[] = "Trzecia karta                   ";
char* threeReaders[] = {reader0, reader1, reader2};
char* threeLabels[] = {label0, label1, label2};

TEST(SelectReaderDlgTest, RefreshListsTheReadersAgainAndCancelEndsWithTwo)
{
    ReaderDialog r(twoReaders, twoLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    int refreshed = 0;
    // The callback runs from inside ShowModal() and refills the open dialog. It captures the
    // counter and the dialog by reference, so both have to live until the dialog ends.
    dlg.SetRefresh([&] {
        ++refreshed;
        dlg.SetReaders(threeReaders, 3);
        dlg.SetLabels(threeLabels);
    });
    CRealInput input;
    CUiScript script;
    // Row 0 is selected before the refresh, and the selection is waited for; otherwise finding no
    // selected row afterwards would prove nothing.
    script.WaitShown(dlg)
        .Then([&] { input.ClickAt(dlg.readerList, RowCentre(dlg.readerList, 0)); })
        .WaitUntil([&] { return dlg.readerList.GetItemState(0, wxLIST_STATE_SELECTED) != 0; }, "row 0 selected")
        .Then([&] { input.ClickCentre(dlg.refreshButton); })
        .WaitUntil([&] { return dlg.readerList.GetItemCount() == 3; }, "three rows")
        .Then([&] {
            EXPECT_TRUE(dlg.IsShown());
            // One click must call the callback exactly once.
            EXPECT_EQ(refreshed, 1);
            EXPECT_EQ(Cell(dlg.readerList, 2, 0), Unpadded(reader2));
            EXPECT_EQ(Cell(dlg.readerList, 2, 1), Unpadded(label2));
            // A row of the old list is no choice in the new one.
            EXPECT_EQ(dlg.readerList.GetSelectedItemCount(), 0);
        })
        .Screenshot("selectreader_refreshed_pl")
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(SelectReaderDlgTest, CloseBoxIsNotOk)
{
    ReaderDialog r(twoReaders, twoLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    CRealInput input;
    CUiScript script;
    // With a row clicked first, a result other than 1 cannot be put down to a missing choice.
    script.WaitShown(dlg)
        .Then([&] { input.ClickAt(dlg.readerList, RowCentre(dlg.readerList, 0)); })
        .Then([&] { input.CloseWindowAt(dlg.GetScreenPosition() + wxPoint(5, 5)); })
        .Start();
    EXPECT_NE(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(SelectReaderDlgTest, NullNamesAndLabelsShowEmpty)
{
    // Each row has one null and one text, in opposite columns. A null must give an empty cell
    // while the row stays in place, so that label1 still stands in row 1.
    char* names[] = {reader0, nullptr};
    char* cardLabels[] = {nullptr, label1};
    ReaderDialog r(names, cardLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            EXPECT_EQ(Cell(dlg.readerList, 0, 0), Unpadded(reader0));
            EXPECT_EQ(Cell(dlg.readerList, 0, 1), "");
            EXPECT_EQ(Cell(dlg.readerList, 1, 0), "");
            EXPECT_EQ(Cell(dlg.readerList, 1, 1), Unpadded(label1));
        })
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

struct ReaderLanguageCase {
    int language;
    const char* title;
    const char* reminder;
    const char* readerHeader;
    const char* labelHeader;
    const char* cancel;
    const char* refresh;
};

// Some literals are split right after an escape because the next letter, "e" or "c", is itself a
// hex digit: unsplit, it would be read as part of the escape.
const ReaderLanguageCase kReaderLanguages[] = {
    {0, "Wybierz czytnik",
     "Uwaga, upewnij si\xC4\x99, \xC5\xBC" "e wskazany czytnik zawiera kart\xC4\x99 podpisu elektronicznego "
     "Brenvik i naci\xC5\x9Bnij OK.",
     "Nazwa czytnika", "Etykieta karty:", "&Anuluj", "Od\xC5\x9Bwie\xC5\xBC"},
    {1, "Select reader",
     "Attention: make sure that the selected reader holds your Brenvik electronic signature card and press OK.",
     "Reader's name", "Card's label", "&Cancel", "Refresh"},
    {2, "Leser ausw\xC3\xA4hlen",
     "Achtung: Vergewissern Sie sich, dass der ausgew\xC3\xA4hlte Leser Ihre Karte f\xC3\xBCr die elektronische "
     "Signatur von Brenvik enth\xC3\xA4lt, und dr\xC3\xBC" "cken Sie OK.",
     "Name des Lesers", "Kartenbezeichnung", "&Annullieren", "Aktualisieren"},
};

class SelectReaderDlgLanguageTest : public testing::TestWithParam<ReaderLanguageCase> {};

TEST_P(SelectReaderDlgLanguageTest, TextsComeFromTheCatalogue)
{
    const ReaderLanguageCase& c = GetParam();
    LanguageScope language(c.language);
    ReaderDialog r(twoReaders, twoLabels, 2);
    CSelectReaderDlg& dlg = r.dlg;
    CRealInput input;
    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // The caption handed to the constructor is "Select Reader", while the English row
            // expects "Select reader", so the untranslated key would fail in English as well.
            EXPECT_EQ(dlg.GetTitle(), Utf8(c.title));
            EXPECT_EQ(dlg.reminderText.GetLabel(), Utf8(c.reminder));
            // The member is compared with the UTF-8 bytes as they are, the label above only after
            // conversion.
            EXPECT_EQ(dlg.reminder, c.reminder);
            EXPECT_EQ(dlg.cancelButton.GetLabel(), Utf8(c.cancel));
            EXPECT_EQ(dlg.okButton.GetLabel(), "OK");
            EXPECT_EQ(dlg.refreshButton.GetLabel(), Utf8(c.refresh));
            wxListItem column;
            // The mask tells GetColumn() which parts to fill in; without it the text would not be
            // fetched. The second call reuses the same item and overwrites the first header.
            column.SetMask(wxLIST_MASK_TEXT);
            dlg.readerList.GetColumn(0, column);
            EXPECT_EQ(column.GetText(), Utf8(c.readerHeader));
            dlg.readerList.GetColumn(1, column);
            EXPECT_EQ(column.GetText(), Utf8(c.labelHeader));
            EXPECT_EQ(dlg.GetId(), 421);
            // "dialog" is the default window name wxWidgets gives a wxDialog.
            EXPECT_EQ(dlg.GetName(), "dialog");
        })
        .Screenshot(std::string("selectreader_") + dialogtest::kLanguageNames[c.language])
        .Then([&] { input.ClickCentre(dlg.cancelButton); })
        .Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// Each row's test is named after its language, so a failure shows at once which translation is
// meant.
INSTANTIATE_TEST_SUITE_P(Languages, SelectReaderDlgLanguageTest, testing::ValuesIn(kReaderLanguages),
                         [](const auto& info) { return std::string(dialogtest::kLanguageNames[info.param.language]); });

TEST(SelectReaderDlgTest, IsCreatableByClassName)
{
    dialogtest::ExpectCreatableByClassName<CSelectReaderDlg>("CSelectReaderDlg");
}

}  // namespace
