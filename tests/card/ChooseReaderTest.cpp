// Choose mode with several cards: the reader dialog, driven by real X input.
#include <gtest/gtest.h>

#include <wx/listctrl.h>

#include <string>

#include "CRealInput.h"
#include "CScreenshot.h"
#include "CUiScript.h"
#include "ui/CSelectReaderDlg.h"
#include "card/PKCS11/CPKCS11.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/VirtualCard.h"
#include "ui/CReaderChoice.h"

namespace {

CSelectReaderDlg* ShownReaderDialog()
{
    return static_cast<CSelectReaderDlg*>(CUiScript::ShownDialog(CLASSINFO(CSelectReaderDlg)));
}

// The row whose card label starts with `label`, -1 when none.
long RowOf(const wxListCtrl& list, const std::string& label)
{
    for (long row = 0; row < list.GetItemCount(); ++row) {
        // Column 1 holds the card label; rfind from position 0 can match at the start only.
        if (list.GetItemText(row, 1).ToStdString().rfind(label, 0) == 0)
            return row;
    }
    return -1;
}

// The point is in the list's own coordinates, which is why ClickAt is given the list along with
// it.
wxPoint RowCentre(const wxListCtrl& list, long row)
{
    wxRect rect;
    list.GetItemRect(row, rect);
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

// Starts each test with two cards, so that opening a session has to ask. Members are destroyed in
// reverse order, so the token goes before the readerChoice it was given and before the cards.
class ChooseReaderTest : public testing::Test {
protected:
    qomet::test::VirtualCard cards;
    CReaderChoice readerChoice;
    CPKCS11 token;
    CRealInput input;

    void SetUp() override
    {
        token.SetReaderChoice(&readerChoice);
        cards.AddCard(qomet::test::CardSpec("Anna", "1111"));
        cards.AddCard(qomet::test::CardSpec("Ola", "3333", "", qomet::test::KeySpec()));
    }
    // Does not return while the dialog is open, so a script that answers it has to be started
    // first. The tests expect 0 for an opened session and 8 for a cancelled dialog.
    int Choose() { return token.OpenSession(0, nullptr, nullptr, false, true, nullptr); }
};

TEST_F(ChooseReaderTest, TheChosenReadersCardIsOpened)
{
    long row = -1;
    CUiScript script;
    // The steps run while Choose waits in the dialog, so a value shared between them, such as row,
    // lives outside the lambdas.
    script.WaitUntil([] { return ShownReaderDialog() != nullptr && ShownReaderDialog()->IsShownOnScreen(); },
                     "reader dialog")
        .Then([&] {
            wxListCtrl& list = ShownReaderDialog()->readerList;
            ASSERT_EQ(2, list.GetItemCount());
            // The module pads names and labels with blanks; they show without.
            for (long shown = 0; shown < list.GetItemCount(); ++shown) {
                EXPECT_FALSE(list.GetItemText(shown, 0).EndsWith(" ")) << list.GetItemText(shown, 0);
                EXPECT_FALSE(list.GetItemText(shown, 1).EndsWith(" ")) << list.GetItemText(shown, 1);
            }
            // Looked up by label, so the test does not depend on the order of the readers.
            row = RowOf(list, "Ola");
            ASSERT_NE(-1, row);
        })
        .Then([&] { input.ClickAt(ShownReaderDialog()->readerList, RowCentre(ShownReaderDialog()->readerList, row)); })
        .WaitUntil([&] { return ShownReaderDialog()->readerList.GetItemState(row, wxLIST_STATE_SELECTED) != 0; },
                   "row selected")
        .Screenshot("card_choose_reader")
        .Then([&] { input.ClickCentre(ShownReaderDialog()->okButton); })
        .Start();
    EXPECT_EQ(0, Choose());
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // Asked of the module itself, not of the dialog; the login with a PIN that differs from Anna's
    // then confirms the card.
    EXPECT_EQ("Ola", cardtest::TokenLabel(token.GetSlotId()));
    EXPECT_EQ(0, token.Login("3333"));
}

TEST_F(ChooseReaderTest, CancelAnswers8)
{
    CUiScript script;
    script.WaitUntil([] { return ShownReaderDialog() != nullptr && ShownReaderDialog()->IsShownOnScreen(); },
                     "reader dialog")
        .Then([&] { input.ClickCentre(ShownReaderDialog()->cancelButton); })
        .Start();
    EXPECT_EQ(8, Choose());
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // 0 is PKCS#11's invalid handle: a cancelled choice leaves no session.
    EXPECT_EQ(0u, token.GetSession());
}

TEST_F(ChooseReaderTest, ARemovedCardLeavesOneReaderWhichOpensDirectly)
{
    // Takes out Anna, the first card added. No script runs here, so a dialog would have nobody to
    // answer it.
    cards.Remove(0);
    EXPECT_EQ(0, Choose());
    EXPECT_EQ("Ola", cardtest::TokenLabel(token.GetSlotId()));
    EXPECT_EQ(nullptr, ShownReaderDialog());
}

TEST_F(ChooseReaderTest, TenReadersAtMostAreOffered)
{
    // Nine more with the fixture's two make eleven, one over the ten rows the dialog may show.
    for (const char* label : {"Card03", "Card04", "Card05", "Card06", "Card07", "Card08", "Card09", "Card10",
                              "Card11"})
        cards.AddCard(qomet::test::CardSpec(label, "1234"));
    ASSERT_EQ(11, cards.Count());
    // Starts at a value no list can have, so a step that did not run cannot pass for a count.
    int rows = -1;
    CUiScript script;
    script.WaitUntil([] { return ShownReaderDialog() != nullptr && ShownReaderDialog()->IsShownOnScreen(); },
                     "reader dialog")
        .Then([&] { rows = ShownReaderDialog()->readerList.GetItemCount(); })
        .Screenshot("card_choose_reader_ten")
        .Then([&] { input.ClickCentre(ShownReaderDialog()->cancelButton); })
        .Start();
    EXPECT_EQ(8, Choose());
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(10, rows);
}

}  // namespace
