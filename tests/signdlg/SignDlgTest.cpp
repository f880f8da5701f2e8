// The signing dialog on screen: its faces, the order table and text, folding
// and the view choice, driven by real X input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "keys/CKeysStorage.h"
#include "tests/signdlg/SignDlgTestSupport.h"
#include "text/CCodePageDecoder.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CKeyboardDlg.h"
#include "ui/CControlOps.h"
#include "ui/CSignDlg.h"
#include "ui/CTextFit.h"
#include "ui/CWindowSettings.h"

namespace {

using signdlgtest::Control;
using signdlgtest::Hex;

// Forty hex digits, the length of a SHA-1 value. The keys registered in these tests all carry it,
// since no card has to be found for them.
constexpr char kFingerprint[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// ISO-8859-2, as the bank's pages send orders: ł B3, Ś A6, ę EA.
const std::string kOrder =
    "1:Kwota:100,00 PLN|2:Tytu\xB3:Faktura 7\nmarzec|_ZLECENIE_|3:Odbiorca:Jan \xA6wi\xEAty|"
    "_ZLECENIE_|_IDENTYFIKACJA|9:Ukryte:sekret|";

// Turns the bytes of an order into the text a control should show, so the expected values can be
// written in the order's own code page.
wxString FromIso(const std::string& bytes)
{
    return wxString::FromUTF8(CCodePageDecoder::ToUtf8(String(bytes), CodePage::Iso8859_2));
}

wxWindow& Child(wxWindow& dialog, int id)
{
    return Control<wxWindow>(dialog, id);
}

using Rows = std::vector<std::pair<wxString, wxString>>;

// Reads the table back from the control, name from column 0 and value from column 1, so the tests
// compare what is on screen and not what the parser gave.
Rows ListRows(wxWindow& dialog)
{
    auto& list = Control<wxListCtrl>(dialog, CSignDlg::ID_LIST_ORDER);
    Rows rows;
    for (long i = 0; i < list.GetItemCount(); ++i)
        rows.emplace_back(list.GetItemText(i, 0), list.GetItemText(i, 1));
    return rows;
}

using Records = std::vector<std::pair<std::string, std::string>>;

// Numbered records as a bank writes an order: "1:name:value|2:name:value|".
std::string OrderOf(const Records& records)
{
    std::string order;
    for (size_t i = 0; i < records.size(); ++i)
        order += std::to_string(i + 1) + ":" + records[i].first + ":" + records[i].second + "|";
    return order;
}

// The table's rows joined into records: a record's name stands on its first
// row, the rest of its value on rows with an empty name.
Rows JoinedRecords(const Rows& rows)
{
    Rows joined;
    for (const auto& row : rows) {
        // Joining adds nothing between the rows, so a blank at a break has to be kept in one of
        // them: "PL61 1090 " and "1014" give the value back, "PL61 1090" and "1014" do not. A line
        // feed inside a value would be lost, so records compared this way must have none.
        if (!row.first.empty())
            joined.emplace_back(row.first, wxString());
        // Without a record there is no back() to add to, so the joining ends here with a failure.
        if (joined.empty()) {
            ADD_FAILURE() << "a row with no record's name before it: " << row.second;
            return joined;
        }
        joined.back().second += row.second;
    }
    return joined;
}

void ExpectRecords(const Rows& joined, const Records& records)
{
    // Stops this helper before it indexes past the shorter list. It ends only the helper; the test
    // that called it goes on.
    ASSERT_EQ(joined.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(joined[i].first, FromIso(records[i].first)) << i;
        EXPECT_EQ(joined[i].second, FromIso(records[i].second)) << i;
    }
}

// Measures the client area, without the frame and title the window manager adds. The tests also
// poll it to learn when folding or unfolding is done.
bool ClientIs(wxWindow& dialog, int width, int height)
{
    return dialog.GetClientSize() == wxSize(width, height);
}

// The control is shown and lies inside the window's client area (right-
// aligned labels may start left of it by design).
bool Visible(wxWindow& dialog, int id)
{
    wxWindow& control = Child(dialog, id);
    const wxRect r = control.GetRect();
    const wxSize client = dialog.GetClientSize();
    // GetBottom and GetRight name the last pixel inside the rectangle, hence the strict
    // comparison: in a client area 110 high, a control at 80 with height 30 ends at 109 and still
    // fits.
    return control.IsShown() && r.GetTop() >= 0 && r.GetBottom() < client.y && r.GetRight() < client.x;
}

// The height the password's caption takes beyond its one row, by which the
// face grows when the caption needs two lines.
int CaptionExtra(wxWindow& dialog)
{
    // A caption of one row gives 0. One 34 pixels high would give 17: the folded face would then
    // be 127 high instead of 110, and the entry would move down by half of that, 8 pixels.
    return Child(dialog, CSignDlg::ID_LABEL_PASSWORD).GetSize().y - 17;
}

// The password's caption, `text`, in `lines` lines, none shrunk below the
// toolkit's font, each whole within the window and before the entry; the
// entry in the caption's middle, the buttons under both.
void ExpectCaptionWhole(wxWindow& dialog, const wxString& text, size_t lines)
{
    auto& label = Control<wxStaticText>(dialog, CSignDlg::ID_LABEL_PASSWORD);
    const wxRect rect = label.GetRect();
    const wxRect entry = Child(dialog, CSignDlg::ID_TEXT_PASSWORD).GetRect();
    EXPECT_GE(label.GetFont().GetPointSize(), CTextFit::SmallestPoints());
    // The zero escape character turns off the escape handling of wxSplit, so a backslash in a text
    // would be kept as it is; wxJoin below gets the same.
    const wxArrayString shown = wxSplit(label.GetLabel(), '\n', '\0');
    EXPECT_EQ(shown.size(), lines) << label.GetLabel();
    // Holds only if a line break took the place of exactly one blank, so no word is lost, doubled
    // or split.
    EXPECT_EQ(wxJoin(shown, ' ', '\0'), text);
    for (const wxString& line : shown) {
        const int width = label.GetTextExtent(line).x;
        EXPECT_LE(width, rect.width) << line;
        // The caption is right-aligned, so its text starts at the right edge less its width: a
        // right edge at 190 and a width of 150 start it at 41. A negative start would mean letters
        // cut off at the window's border.
        EXPECT_GE(rect.GetRight() + 1 - width, 0) << line;
    }
    // The layout's one row of 17 pixels, and a line's height for each further line.
    EXPECT_GE(rect.height, 17 + static_cast<int>(lines - 1) * label.GetTextExtent("Ag").y);
    EXPECT_LT(rect.GetRight(), entry.GetLeft());
    // Compares the middles of both rectangles and allows 3 pixels of difference.
    EXPECT_LE(std::abs((rect.y + rect.height / 2) - (entry.y + entry.height / 2)), 3);
    EXPECT_LT(rect.GetBottom(), Child(dialog, CSignDlg::ID_SIGN).GetPosition().y);
    EXPECT_LT(entry.GetBottom(), Child(dialog, CSignDlg::ID_SIGN).GetPosition().y);
}

// The explanation heading a login face: the catalogue's `text` whole, in
// lines each within the label, none in a font below the toolkit's, the
// label as high as its lines, the rows under it below it.
void ExpectMessageWhole(wxWindow& dialog, const wxString& text, int below)
{
    auto& label = Control<wxStaticText>(dialog, CSignDlg::ID_TEXT_MESSAGE);
    const wxRect rect = label.GetRect();
    EXPECT_TRUE(label.IsShown());
    EXPECT_GE(label.GetFont().GetPointSize(), CTextFit::SmallestPoints());
    // Not a font the toolkit takes for its own: it would draw that in the
    // window's larger one, and the lines would not fit.
    EXPECT_FALSE(label.GetFont() == wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Broken into lines at blanks, the text's words all there, in their order.
    wxString joined = label.GetLabel(), whole = text;
    joined.Replace("\n", " ");
    // A break followed by a blank has to go first: "a\n b" becomes "a b" this way, but the line
    // below alone would make it "a  b" with two blanks.
    whole.Replace("\n ", " ");
    whole.Replace("\n", " ");
    EXPECT_EQ(joined, whole);
    const wxArrayString lines = wxSplit(label.GetLabel(), '\n', '\0');
    for (const wxString& line : lines)
        EXPECT_LE(label.GetTextExtent(line).x, rect.width) << line;
    // Measured with the label's own font, so a font made smaller needs less height and one with
    // taller letters needs more.
    EXPECT_GE(rect.height, static_cast<int>(lines.size()) * label.GetTextExtent("Ag").y);
    EXPECT_GE(rect.x, 0);
    EXPECT_LE(rect.GetRight(), dialog.GetClientSize().x);
    EXPECT_LT(rect.GetBottom(), below);
}

// Gives the text in the language set at the time of the call, so in the language tests it must be
// called after SetUp has chosen the language.
wxString Catalogue(int base)
{
    CMyString text;
    text.LoadString(base);
    return wxString::FromUTF8(text.m_str.c_str());
}

// One registry for the whole program, as in the browser.
CKeysStorage& Registry()
{
    // Made on the first call and not deleted, so keys added by one test are still there for the
    // next ones in the same run. Tests must not count on the registry holding only k1 and k2.
    static CKeysStorage* registry = [] {
        auto* r = new CKeysStorage;
        r->signDialogMode = 1;
        r->AddKey("k1", Hex("Klucz g\xB3\xF3wny").c_str(), kFingerprint, 10);
        r->AddKey("k2", Hex("Drugi").c_str(), kFingerprint, 10);
        return r;
    }();
    return *registry;
}

// Runs each of its tests once for each language; the parameter is the number that goes into
// CMyString::m_iType. The expected texts come from the catalogue, so only sizes and line counts
// have to allow for the language.
class SignDlgFaces : public testing::TestWithParam<int> {
protected:
    void SetUp() override { CMyString::m_iType = GetParam(); }
    // Back to 0, because the fixtures further down set no language and expect the sizes of a face
    // whose caption takes one line.
    void TearDown() override { CMyString::m_iType = 0; }

    std::string Shot(const std::string& face) const
    {
        // Indexed by the language number. The suffix keeps the three runs of a test from writing
        // to the same screenshot.
        const char* const suffixes[] = {"_pl", "_en", "_de"};
        return "signdlg_" + face + suffixes[GetParam()];
    }

    CRealInput input;
};

// Takes one window through all its views: folded, unfolded with the table, the text with its
// scroll buttons, the table again and folded again. The steps depend on each other, so each wait
// confirms a view before the next click.
TEST_P(SignDlgFaces, OrderFoldsUnfoldsAndShowsTableAndText)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(kOrder), "|k1|", "k1"), 0);

    // Each order of the batch is headed in the face's language: which of how many.
    const wxString order = Catalogue(msg::sign::kOrderHeading);
    // Six rows: the line feed in the title's value opens a row with an empty name, and the two
    // separators give the headings 1/2 and 2/2. The second heading has nothing under it, since the
    // record after it is behind "_IDENTYFIKACJA" and stays out of the table.
    const Rows expectedRows = {
        {"Kwota", "100,00 PLN"},         {FromIso("Tytu\xB3"), "Faktura 7"},
        {"", "marzec"},                  {wxString::Format(order, 1, 2), ""},
        {"Odbiorca", FromIso("Jan \xA6wi\xEAty")}, {wxString::Format(order, 2, 2), ""},
    };
    // The text view shows the order as it will be signed, so this also has the separators and the
    // part the table leaves out.
    const wxString wholeText = FromIso(kOrder);
    auto& orderText = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_ORDER);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // German asks for the PIN on two lines, and the face is higher by a line.
            ExpectCaptionWhole(dlg, Catalogue(msg::sign::kTypePin), GetParam() == 2 ? 2 : 1);
            EXPECT_EQ(CaptionExtra(dlg) > 0, GetParam() == 2);
            // Folded, the face is 110 pixels high plus whatever the caption needs beyond its one
            // row.
            EXPECT_TRUE(ClientIs(dlg, 450, 110 + CaptionExtra(dlg)))
                << dlg.GetClientSize().x << "x" << dlg.GetClientSize().y;
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_BUTTON_DETAILS));
            // The details button says what it does.
            EXPECT_EQ(Child(dlg, CSignDlg::ID_BUTTON_DETAILS).GetLabel(), Catalogue(msg::sign::kExpand));
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_TEXT_PASSWORD));
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_SIGN));
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown());
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_COMBO_KEYS).IsShown());
            EXPECT_EQ(dlg.GetTitle(), Catalogue(msg::sign::kSelectKey));
            // Folded, the batch says how many orders it signs, in the line's place.
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_TEXT_BATCH));
            // The count and the line share one place, so just one of them may show: the count
            // while folded, the line while unfolded.
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LINE_DETAILS).IsShown());
            EXPECT_EQ(Child(dlg, CSignDlg::ID_TEXT_BATCH).GetLabel(),
                      wxString::Format(Catalogue(msg::sign::kBatchOf), 2));
            const wxRect count = Child(dlg, CSignDlg::ID_TEXT_BATCH).GetRect();
            // A label narrower than its best size would cut its text, so the width has to reach
            // it; the count must still end before the details button.
            EXPECT_GE(count.width, Child(dlg, CSignDlg::ID_TEXT_BATCH).GetBestSize().x);
            EXPECT_LT(count.GetRight(), Child(dlg, CSignDlg::ID_BUTTON_DETAILS).GetRect().GetLeft());
        })
        .Screenshot(Shot("order_folded"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return ClientIs(dlg, 450, 370 + CaptionExtra(dlg)); }, "unfolded size")
        .Then([&] {
            // Checked again because unfolding moves the password row down, and the caption has to
            // stay whole and level with the entry in its new place.
            ExpectCaptionWhole(dlg, Catalogue(msg::sign::kTypePin), GetParam() == 2 ? 2 : 1);
            // Both view choices in the window's own font, upright, whole.
            const wxFont own = dlg.GetFont();
            EXPECT_EQ(own.GetStyle(), wxFONTSTYLE_NORMAL);
            EXPECT_EQ(own.GetPointSize(), CControlOps::DialogFont().GetPointSize());
            for (int id : {CSignDlg::ID_RADIO_FORMATTED, CSignDlg::ID_RADIO_SIGNED}) {
                wxWindow& choice = Child(dlg, id);
                EXPECT_EQ(choice.GetFont().GetStyle(), wxFONTSTYLE_NORMAL) << id;
                EXPECT_EQ(choice.GetFont().GetPointSize(), own.GetPointSize()) << id;
                // A radio button narrower than its best size would lose the end of its label.
                EXPECT_GE(choice.GetSize().x, choice.GetBestSize().x) << id;
                EXPECT_TRUE(Visible(dlg, id)) << id;
            }
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_LIST_ORDER));
            EXPECT_FALSE(orderText.IsShown());
            EXPECT_EQ(Child(dlg, CSignDlg::ID_BUTTON_DETAILS).GetLabel(), Catalogue(msg::sign::kCollapse));
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_TEXT_BATCH).IsShown());
            EXPECT_TRUE(Child(dlg, CSignDlg::ID_LINE_DETAILS).IsShown());
            EXPECT_EQ(ListRows(dlg), expectedRows);
            EXPECT_EQ(Child(dlg, CSignDlg::ID_LIST_ORDER).GetPosition(), wxPoint(11, 69));
            // The entry keeps to the middle of the caption, so it moves down by half of the extra
            // height while the buttons move by all of it.
            EXPECT_EQ(Child(dlg, CSignDlg::ID_TEXT_PASSWORD).GetPosition(), wxPoint(200, 280 + CaptionExtra(dlg) / 2));
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_SIGN));
        })
        .Screenshot(Shot("order_unfolded_table"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_SIGNED)); })
        .WaitUntil([&] { return orderText.IsShown(); }, "text view")
        .Then([&] {
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown());
            EXPECT_EQ(orderText.GetValue(), wholeText);
            EXPECT_TRUE(Control<wxRadioButton>(dlg, CSignDlg::ID_RADIO_SIGNED).GetValue());
            EXPECT_FALSE(Control<wxRadioButton>(dlg, CSignDlg::ID_RADIO_FORMATTED).GetValue());
            // The scroll buttons belong to the text view. Each click to the right drops one more
            // character from the start: two clicks leave Mid(2), one back gives Mid(1). Of the two
            // left clicks after that, the second goes beyond the start, where the whole text must
            // simply stay.
            EXPECT_TRUE(Child(dlg, CSignDlg::ID_BUTTON_RIGHT).IsShown());
        })
        .Screenshot(Shot("order_unfolded_text"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_RIGHT)); })
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_RIGHT)); })
        .WaitUntil([&] { return orderText.GetValue() == wholeText.Mid(2); }, "scrolled by two")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_LEFT)); })
        .WaitUntil([&] { return orderText.GetValue() == wholeText.Mid(1); }, "scrolled back by one")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_LEFT)); })
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_LEFT)); })
        .WaitUntil([&] { return orderText.GetValue() == wholeText; }, "whole text at offset 0")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_FORMATTED)); })
        .WaitUntil([&] { return Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown(); }, "table view")
        .Then([&] {
            // Going back to the table must also take away what belongs to the text view, the
            // scroll buttons included.
            EXPECT_FALSE(orderText.IsShown());
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_BUTTON_RIGHT).IsShown());
            input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS));
        })
        .WaitUntil([&] { return ClientIs(dlg, 450, 110 + CaptionExtra(dlg)); }, "folded again")
        .Then([&] {
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown());
            EXPECT_TRUE(Visible(dlg, CSignDlg::ID_TEXT_BATCH));
            input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL));
        });
    script.Start();
    // Cancel makes ShowModal return 2. It returns only when the script has closed the window, and
    // the script's own success is checked apart from that.
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST_P(SignDlgFaces, LoginShowsNameAndDateButNotTheLogin)
{
    CSignDlg dlg(nullptr);
    // No order is given: the window is left in login mode, where an empty order is accepted, and
    // signs the bytes handed over by SetText2Sign.
    ASSERT_EQ(dlg.SetKeys(&Registry(), "", "|k1|", "k1"), 0);
    // Chooses the login face with name and date; with true the window shows the shorter face for
    // logging in again.
    dlg.randomChallenge = false;
    dlg.loginText = "KDL_LOGIN_7";
    dlg.nameText = "Ko\xB3odziej Jan";
    dlg.dateText = "2026-12-23 11:30";
    dlg.loginDetails = true;
    dlg.loginLayout = 1;
    unsigned char record[] = "KDL_LOGIN_7|Kolodziej Jan|2026-12-23 11:30|abc";
    // Less one, so that the zero ending the C string is not part of the signed record.
    dlg.SetText2Sign(record, sizeof record - 1);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // 450 x 190, higher when the explanation or a value needs more lines.
            EXPECT_EQ(dlg.GetClientSize().x, 450);
            EXPECT_GE(dlg.GetClientSize().y, 190);
            for (int id : {CSignDlg::ID_LABEL_NAME, CSignDlg::ID_VALUE_NAME, CSignDlg::ID_LABEL_DATE,
                           CSignDlg::ID_VALUE_DATE, CSignDlg::ID_TEXT_MESSAGE, CSignDlg::ID_LABEL_PASSWORD})
                EXPECT_TRUE(Child(dlg, id).IsShown()) << id;
            for (int id : {CSignDlg::ID_TEXT_PASSWORD, CSignDlg::ID_SIGN, CSignDlg::ID_CANCEL,
                           CSignDlg::ID_KEYBOARD})
                EXPECT_TRUE(Visible(dlg, id)) << id;
            // The controls for orders exist in the same dialog, so a login has to hide them and
            // not merely leave them empty.
            for (int id : {CSignDlg::ID_LIST_ORDER, CSignDlg::ID_TEXT_ORDER, CSignDlg::ID_BUTTON_DETAILS,
                           CSignDlg::ID_BOX_ORDER, CSignDlg::ID_PICTURE_USER})
                EXPECT_FALSE(Child(dlg, id).IsShown()) << id;
            // Each caption shows whole before its value, each value whole
            // within the window, the password row under them.
            for (const auto& [caption, value] : {std::pair{CSignDlg::ID_LABEL_NAME, CSignDlg::ID_VALUE_NAME},
                                                 std::pair{CSignDlg::ID_LABEL_DATE, CSignDlg::ID_VALUE_DATE}}) {
                auto& label = Control<wxStaticText>(dlg, caption);
                auto& shown = Control<wxStaticText>(dlg, value);
                const wxRect labelRect = label.GetRect();
                // The captions are right-aligned like the password's: the text starts at the right
                // edge less its width and must not start outside the window.
                EXPECT_GE(labelRect.GetRight() + 1 - label.GetTextExtent(label.GetLabel()).x, 0) << caption;
                EXPECT_GE(labelRect.width, label.GetTextExtent(label.GetLabel()).x) << caption;
                EXPECT_LT(labelRect.GetRight(), shown.GetPosition().x) << caption;
                EXPECT_GE(shown.GetPosition().x, 171) << value;
                EXPECT_LE(shown.GetRect().GetRight(), 450) << value;
                // Caption and value share a row, so a row moved down by a longer explanation must
                // move both.
                EXPECT_EQ(shown.GetPosition().y, labelRect.y) << value;
            }
            // The name's row at 42, or lower by the explanation's further lines.
            EXPECT_GE(Child(dlg, CSignDlg::ID_VALUE_NAME).GetPosition().y, 42);
            ExpectMessageWhole(dlg, Catalogue(msg::sign::kFinishLogin), Child(dlg, CSignDlg::ID_LABEL_NAME).GetPosition().y);
            EXPECT_GT(Child(dlg, CSignDlg::ID_TEXT_PASSWORD).GetPosition().y,
                      Child(dlg, CSignDlg::ID_VALUE_DATE).GetRect().GetBottom());
            EXPECT_EQ(Child(dlg, CSignDlg::ID_TEXT_PASSWORD).GetPosition().x, 200);
            // The buttons keep their distance of 30 pixels from the entry, however far the rows
            // above have pushed it down.
            EXPECT_EQ(Child(dlg, CSignDlg::ID_SIGN).GetPosition().y,
                      Child(dlg, CSignDlg::ID_TEXT_PASSWORD).GetPosition().y + 30);
            EXPECT_EQ(Control<wxStaticText>(dlg, CSignDlg::ID_VALUE_NAME).GetLabel(),
                      FromIso("Ko\xB3odziej Jan"));
            EXPECT_EQ(Control<wxStaticText>(dlg, CSignDlg::ID_LABEL_NAME).GetLabel(), Catalogue(msg::sign::kSurnameName));
            // Goes through all direct children and not a list of ids, so a control added later
            // that showed the login name would be caught as well.
            for (wxWindow* child : dlg.GetChildren())
                EXPECT_FALSE(child->IsShown() && child->GetLabel().Contains("KDL_LOGIN"));
        })
        .Screenshot(Shot("login"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // The record is a local array declared after the dialog and so goes first; the dialog is made
    // to let go of it.
    dlg.SetText2Sign(nullptr, 0);
}

// A long name grows the window: every line of it within the window, the
// date row under it, nothing of it lost.
TEST_P(SignDlgFaces, LoginShowsALongNameWholeAndGrows)
{
    // The literal is split before "biorcza" because a hex escape takes in all hex digits that
    // follow, and "b" is one: "\xEAb" would be read as a single, too large character code.
    const std::string name = "Ko\xB3odziej-Wi\xB6niewska Ma\xB3gorzata Katarzyna Aleksandra Przedsi\xEA" "biorcza";
    CSignDlg dlg(nullptr);
    ASSERT_EQ(dlg.SetKeys(&Registry(), "", "|k1|", "k1"), 0);
    dlg.randomChallenge = false;
    dlg.loginText = "KDL_LOGIN_7";
    dlg.nameText = name.c_str();
    dlg.dateText = "2026-12-23 11:30";
    dlg.loginDetails = true;
    dlg.loginLayout = 1;
    const std::string recordText = "KDL_LOGIN_7|" + name + "|2026-12-23 11:30|abc";
    // A writable copy, since SetText2Sign takes a pointer to bytes that are not const. It holds
    // the name in the code page in which it was given.
    std::vector<unsigned char> record(recordText.begin(), recordText.end());
    dlg.SetText2Sign(record.data(), static_cast<int>(record.size()));

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            auto& shown = Control<wxStaticText>(dlg, CSignDlg::ID_VALUE_NAME);
            const wxRect rect = shown.GetRect();
            EXPECT_GT(dlg.GetClientSize().y, 190);
            EXPECT_LE(rect.GetRight(), 450);
            // One row is 17 pixels high, so a value that needs a second line has to be higher than
            // that.
            EXPECT_GT(rect.height, 17);
            // The label holds the name in one piece, without line breaks put in; the breaks come
            // from the label's own wrapping, which is why the lines are counted below.
            EXPECT_EQ(shown.GetLabel(), FromIso(name));
            // The lines the label wraps the name into, word by word, in the
            // window's font, fit its height.
            const wxFont font = CControlOps::DialogFont();
            const auto width = [&](const wxString& text) {
                int w = 0, h = 0;
                // The font is passed in so the measure does not depend on the font set for the
                // dialog window itself.
                dlg.GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
                return wxSize(w, h);
            };
            int lines = 1;
            wxString line;
            for (const wxString& word : wxSplit(shown.GetLabel(), ' ')) {
                const wxString longer = line.empty() ? word : line + " " + word;
                // A word goes to a new line only when the line already has something on it. A
                // single word wider than the label therefore stays on its own line and is not
                // counted twice.
                if (!line.empty() && width(longer).x > rect.width) {
                    ++lines;
                    line = word;
                } else {
                    line = longer;
                }
            }
            // The height must hold the counted lines; a label that was too low would hide the last
            // of them.
            EXPECT_GE(rect.height, lines * width("Ag").y) << lines;
            EXPECT_GT(Child(dlg, CSignDlg::ID_VALUE_DATE).GetPosition().y, rect.GetBottom());
            EXPECT_LE(Child(dlg, CSignDlg::ID_VALUE_DATE).GetRect().GetRight(), 450);
        })
        .Screenshot(Shot("login_long_name"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    dlg.SetText2Sign(nullptr, 0);
}

TEST_P(SignDlgFaces, ReLoginShowsThePasswordRowAndTheButtons)
{
    CSignDlg dlg(nullptr);
    ASSERT_EQ(dlg.SetKeys(&Registry(), "", "|k1|", "k1"), 0);
    // Picks the face for logging in again, which leaves out the name and date set below.
    dlg.randomChallenge = true;
    dlg.loginText = "KDL_LOGIN";
    dlg.nameText = "NAME";
    dlg.dateText = "DATE";
    dlg.loginDetails = true;
    dlg.loginLayout = 1;
    // The other 29 bytes are zero; sizeof passes all 32, so the zeros do not end the challenge
    // early.
    unsigned char challenge[32] = {1, 2, 3};
    dlg.SetText2Sign(challenge, sizeof challenge);
    auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // 450 x 158, higher by the explanation's further lines, and no higher.
            EXPECT_EQ(dlg.GetClientSize().x, 450);
            EXPECT_GE(dlg.GetClientSize().y, 158);
            // With the largest size equal to the present one, the user cannot pull the window
            // larger and bring empty space into view.
            EXPECT_EQ(dlg.GetMaxClientSize(), dlg.GetClientSize());
            for (int id : {CSignDlg::ID_TEXT_MESSAGE, CSignDlg::ID_TEXT_PASSWORD, CSignDlg::ID_LABEL_PASSWORD,
                           CSignDlg::ID_SIGN, CSignDlg::ID_CANCEL, CSignDlg::ID_KEYBOARD})
                EXPECT_TRUE(Visible(dlg, id)) << id;
            // Visible is also false for a shown control outside the client area, so this accepts
            // rows that are either hidden or placed beyond the edge.
            for (int id : {CSignDlg::ID_LINE_BOTTOM, CSignDlg::ID_VALUE_NAME, CSignDlg::ID_LABEL_NAME,
                           CSignDlg::ID_VALUE_DATE})
                EXPECT_FALSE(Visible(dlg, id)) << id;
            EXPECT_EQ(Child(dlg, CSignDlg::ID_TEXT_MESSAGE).GetPosition(), wxPoint(20, 15));
            ExpectMessageWhole(dlg, Catalogue(msg::sign::kSessionClosed), entry.GetPosition().y);
            // The password row 80 down, or lower by the explanation's further
            // lines; the buttons under it, the face ending 48 pixels below them.
            EXPECT_EQ(entry.GetPosition().x, 200);
            EXPECT_GE(entry.GetPosition().y, 80);
            EXPECT_EQ(Child(dlg, CSignDlg::ID_SIGN).GetPosition(), wxPoint(150, entry.GetPosition().y + 30));
            // With no further lines the numbers are: entry at 80, buttons at 110, face 158 high.
            // Each further line of the explanation moves all three by the same amount.
            EXPECT_EQ(Child(dlg, CSignDlg::ID_SIGN).GetPosition().y + 48, dlg.GetClientSize().y);
            // The default item is what Enter presses, so typing the PIN and Enter signs.
            EXPECT_EQ(dlg.GetDefaultItem(), &Child(dlg, CSignDlg::ID_SIGN));
            EXPECT_EQ(dlg.GetTitle(), Catalogue(msg::common::kBankTitle));
        })
        .Screenshot(Shot("relogin"))
        .Then([&] { input.ClickCentre(entry); })
        .Then([&] { input.Type("1234"); })
        .WaitUntil([&] { return entry.GetValue() == "1234"; }, "PIN typed into the entry")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    dlg.SetText2Sign(nullptr, 0);
}

// A long order, about 128 KiB of 2 700 records: folded it opens as a short
// one does; unfolded, every record's rows joined give its value back, and
// the table goes down to its last row, which the keyboard's End brings.
TEST_P(SignDlgFaces, ALongOrderShowsEveryRecordDownToItsLast)
{
    Records records;
    // Three records are added in each round, so 900 rounds give the 2700. The number in the values
    // makes records of different rounds differ, so a lost or swapped one is noticed.
    for (int i = 1; records.size() < 2700; ++i) {
        const std::string n = std::to_string(i);
        records.push_back({"Rachunek odbiorcy", "PL61 1090 1014 0000 0712 1981 " + std::to_string(1000 + i)});
        // The literal is split after B3 because the following "a" is a hex digit and would be
        // taken into the escape.
        records.push_back({"Tytu\xB3", "Zap\xB3" "ata za faktur\xEA nr " + n + "/2026 z dnia 14 marca, ca\xB3o\xB6\xE6"});
        records.push_back({"Kwota", n + ",00 PLN"});
    }
    const std::string order = OrderOf(records);
    // Makes sure the test data really is long, should someone shorten the texts above.
    ASSERT_GT(order.size(), 120u * 1024);
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(order), "|k1|", "k1"), 0);
    // Taken before the window shows: the control exists from the start, only its rows come later.
    auto& list = Control<wxListCtrl>(dlg, CSignDlg::ID_LIST_ORDER);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            EXPECT_TRUE(ClientIs(dlg, 450, 110 + CaptionExtra(dlg)));
            // Folded, no row is made yet: the table is laid out once it shows.
            EXPECT_EQ(list.GetItemCount(), 0);
        })
        .Screenshot(Shot("long_order_folded"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return ClientIs(dlg, 450, 370 + CaptionExtra(dlg)); }, "unfolded size")
        .Then([&] {
            // Checked in full and not by sample, since a limit on rows somewhere on the way would
            // only show in the last records.
            ExpectRecords(JoinedRecords(ListRows(dlg)), records);
            // The list starts at its top. The click on it that follows gives it the keyboard
            // focus, without which End would go to another control.
            EXPECT_EQ(list.GetTopItem(), 0);
        })
        .Screenshot(Shot("long_order_unfolded"))
        .Then([&] { input.ClickCentre(list); })
        .Then([&] { input.Key("End"); })
        .WaitUntil([&] { return list.GetTopItem() + list.GetCountPerPage() >= list.GetItemCount(); },
                   "the last row in view")
        .Then([&] { EXPECT_EQ(list.GetItemText(list.GetItemCount() - 1, 1), FromIso(records.back().second)); })
        .Screenshot(Shot("long_order_end"))
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

std::string LanguageName(const testing::TestParamInfo<int>& info)
{
    // The order of the names has to match the language numbers, as does that of the suffixes in
    // Shot. GoogleTest allows only letters, digits and underscores in such names.
    static const char* const names[] = {"Polish", "English", "German"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Languages, SignDlgFaces, testing::Values(0, 1, 2), LanguageName);

// Sets no language, so these tests run in Polish, whose caption takes one line; that is why they
// can ask for exactly 370 pixels. Those that click the details button to unfold also need a window
// that opens folded.
class SignDlgInput : public testing::Test {
protected:
    CRealInput input;
};

TEST_F(SignDlgInput, MultilineOrderShowsItsValuesAsText)
{
    // The prefix makes the parser give one text and no rows, so the window has nothing for a
    // table. The literal is split before "d" because that is a hex digit.
    const std::string order = "MULTILINE|1:A:Przelew |_ZLECENIE_|2:B:na konto \xB3\xF3" "d\xBC|";
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(order), "|k1|", "k1"), 0);
    auto& orderText = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_ORDER);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return ClientIs(dlg, 450, 370); }, "unfolded size")
        .Then([&] {
            // The formatted view uses the text control here, in the place where the table stands
            // for other orders.
            EXPECT_TRUE(orderText.IsShown());
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown());
            // The values are joined without their names, and the separator between them shows as
            // "-".
            EXPECT_EQ(orderText.GetValue(), FromIso("Przelew -na konto \xB3\xF3" "d\xBC"));
            EXPECT_EQ(orderText.GetPosition(), wxPoint(11, 69));
            input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_SIGNED));
        })
        .WaitUntil([&] { return orderText.GetValue() == FromIso(order); }, "whole text with the prefix")
        .Then([&] {
            // For such an order both views use the same control; only its content changes, so the
            // table must stay hidden in both.
            EXPECT_FALSE(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown());
            input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_FORMATTED));
        })
        .WaitUntil([&] { return orderText.GetValue() == FromIso("Przelew -na konto \xB3\xF3" "d\xBC"); },
                   "formatted text again")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// A long order of twelve records: two account numbers with blanks, a title
// of 120 characters with Polish letters, a reference of 80 without blanks.
TEST_F(SignDlgInput, LongValuesContinueOnFurtherRowsAndLoseNoCharacter)
{
    // The values try different breaks: at blanks, inside a word too long for the column, and short
    // ones that need no further row.
    const Records records = {
        {"Rachunek nadawcy", "PL27 1140 2004 0000 3002 0135 5387"},
        {"Nadawca", "Przedsi\xEA" "biorstwo Handlowe \xAF\xF3\xB3w Sp. z o.o."},
        {"Rachunek odbiorcy", "PL61 1090 1014 0000 0712 1981 2874"},
        {"Odbiorca", "Budmex sp. z o.o."},
        {"Adres odbiorcy", "ul. Piotrkowska 104, 90-001 \xA3\xF3" "d\xBC"},
        {"Tytu\xB3", "Zap\xB3" "ata za faktur\xEA nr 2024/117 z dnia 14 marca dla firmy Budmex sp. z o.o., "
                     "ul. Piotrkowska 104, 90-001 \xA3\xF3" "d\xBC, ca\xB3o\xB6\xE6 1/1"},
        {"Referencja", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGH"},
        {"Kwota", "100,00 PLN"},
        {"Data", "2027-01-04"},
        {"Tryb", "Elixir"},
        {"Kategoria", "Faktura"},
        {"Op\xB3" "ata", "0,00 PLN"},
    };
    ASSERT_EQ(records.size(), 12u);
    // The strings are in ISO-8859-2, one byte for a letter, so the size is the number of
    // characters. These checks hold the data to the lengths the test is about.
    ASSERT_EQ(records[5].second.size(), 120u);
    ASSERT_EQ(records[6].second.size(), 80u);
    // Indexes into `records` of the two account numbers, whose breaks are checked further down.
    const std::vector<size_t> accounts = {0, 2};
    const std::string order = OrderOf(records);
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(order), "|k1|", "k1"), 0);
    auto& list = Control<wxListCtrl>(dlg, CSignDlg::ID_LIST_ORDER);
    auto& orderText = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_ORDER);

    CUiScript script;
    // The table gets its rows when it first shows, unfolded.
    script.WaitShown(dlg)
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return ClientIs(dlg, 450, 370); }, "unfolded size")
        .Then([&] {
            // Each record: its name on its first row, its value's rest on
            // rows with an empty name; joined, the rows give the value.
            // A record's rows share one ground, the next record has the other.
            const Rows rows = ListRows(dlg);
            wxColour ground;
            for (long row = 0; row < static_cast<long>(rows.size()); ++row) {
                if (!rows[row].first.empty()) {
                    // The first row has no record before it whose colour it could be compared
                    // with.
                    if (row > 0) {
                        EXPECT_NE(list.GetItemBackgroundColour(row), ground) << row;
                    }
                    ground = list.GetItemBackgroundColour(row);
                }
                // True at once for a record's first row, whose colour was just taken; for the rows
                // that continue it, this is the real check.
                EXPECT_EQ(list.GetItemBackgroundColour(row), ground) << row;
                int width = 0, height = 0;
                const wxFont font = list.GetItemFont(row);
                // The blank kept at a break is stripped before measuring: it is needed to join the
                // value again but may reach beyond the column unseen.
                list.GetTextExtent(rows[row].second.Strip(wxString::trailing), &width, &height, nullptr, nullptr,
                                   &font);
                EXPECT_LE(width, list.GetColumnWidth(1)) << rows[row].second;
            }
            ExpectRecords(JoinedRecords(rows), records);
            // Twelve records must give at least 15 rows, so the column was really too narrow for
            // some values and the checks on continued rows had something to work on.
            EXPECT_GT(rows.size(), records.size() + 2);
            // An account number breaks between its groups of four only.
            size_t record = 0;
            for (size_t row = 0; row < rows.size(); ++row) {
                // A name starts the next record, except on the very first row, where the count
                // already stands at record 0.
                if (!rows[row].first.empty() && row > 0)
                    ++record;
                // The row is continued if the next one has no name. The last row of a value is
                // left out, since it does not end at a break.
                const bool continued = row + 1 < rows.size() && rows[row + 1].first.empty();
                if (continued && std::find(accounts.begin(), accounts.end(), record) != accounts.end()) {
                    // A row that ends in a blank was broken after a group; a break inside one,
                    // such as "10" and "14", would leave a digit at the end.
                    EXPECT_TRUE(rows[row].second.EndsWith(" ")) << rows[row].second;
                }
            }
        })
        .Screenshot("signdlg_long_order")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_SIGNED)); })
        .WaitUntil([&] { return orderText.IsShown(); }, "text view")
        .Screenshot("signdlg_long_order_signed")
        .Then([&] {
            // The text being signed is all there, on lines that wrap.
            EXPECT_TRUE(orderText.IsMultiLine());
            // Here the control wraps the lines by itself, so its value has no breaks added and
            // equals the order character by character.
            EXPECT_EQ(orderText.GetValue(), FromIso(order));
            EXPECT_GE(orderText.GetSize().y, 100);
            // The text field must end above the scroll buttons and not cover them.
            EXPECT_LE(orderText.GetRect().GetBottom(), Child(dlg, CSignDlg::ID_BUTTON_LEFT).GetPosition().y);
            input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL));
        });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST_F(SignDlgInput, ScrollingPastTheEndLeavesTheFieldEmpty)
{
    const std::string order = "1:A:xy|";
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(order), "|k1|", "k1"), 0);
    auto& orderText = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_ORDER);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
        .WaitUntil([&] { return ClientIs(dlg, 450, 370); }, "unfolded size")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_RADIO_SIGNED)); })
        .WaitUntil([&] { return orderText.IsShown(); }, "text view");
    // The order has 7 characters and gets 9 clicks: the seventh empties the field and the last two
    // must leave it empty, not fail or start again from the front.
    for (size_t i = 0; i < order.size() + 2; ++i)
        script.Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_RIGHT)); });
    script.WaitUntil([&] { return orderText.GetValue().empty(); }, "empty field")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// The preferred key is registered but not acceptable: nothing is selected,
// and "&Sign" leaves the window open.
TEST_F(SignDlgInput, SignWithoutASelectedKeyDoesNothing)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    // "k2" is registered and allowed, "unknown" is allowed but not registered, so the list offers
    // one key. The preferred "k1" is registered but not allowed, and no other key may be taken in
    // its place.
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex("1:A:x|"), "|k2|unknown|", "k1"), 0);
    // Counts how often the script asks the condition below. Waiting for more than ten gives the
    // window time to close if pressing "&Sign" wrongly did so.
    int ticks = 0;

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            auto& keys = Control<wxComboBox>(dlg, CSignDlg::ID_COMBO_KEYS);
            EXPECT_EQ(keys.GetCount(), 1u);
            EXPECT_EQ(keys.GetSelection(), wxNOT_FOUND);
            input.ClickCentre(Child(dlg, CSignDlg::ID_SIGN));
        })
        .WaitUntil([&] { return ++ticks > 10; }, "a while")
        .Then([&] {
            EXPECT_TRUE(dlg.IsShown());
            input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL));
        });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    // With no key selected, no key name may be handed back either.
    EXPECT_EQ(dlg.chosenKeyName, "");
}

// Keys registered while the window is open (a page's timer calling in) do
// not disturb the keys this window offers.
TEST_F(SignDlgInput, KeysRegisteredMeanwhileLeaveTheListAlone)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    // Offers two keys with the second selected, so a change of the selection to the first or to
    // none would be seen.
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex("1:A:x|"), "|k1|k2|", "k2"), 0);

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] {
            // Adds forty new names, and after them registers the selected "k2" again under another
            // label. The window must still offer two keys with index 1 selected. The added keys
            // stay in the registry after this test.
            for (int i = 0; i < 40; ++i) {
                const std::string name = "nested" + std::to_string(i);
                Registry().AddKey(name.c_str(), Hex("N").c_str(), kFingerprint, 10);
            }
            Registry().AddKey("k2", Hex("Drugi nowy").c_str(), kFingerprint, 10);
        })
        .Then([&] {
            auto& keys = Control<wxComboBox>(dlg, CSignDlg::ID_COMBO_KEYS);
            EXPECT_EQ(keys.GetCount(), 2u);
            EXPECT_EQ(keys.GetSelection(), 1);
            input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL));
        });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// Text typed on the on-screen keyboard replaces the entry's content.
TEST_F(SignDlgInput, KeyboardTextReplacesThePassword)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex("1:A:x|"), "|k1|", "k1"), 0);
    auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);
    // Filled in by the wait for the keyboard, once that dialog is found; the steps after it use
    // the pointer until the keyboard closes.
    wxWindow* keyboard = nullptr;

    CUiScript script;
    script.WaitShown(dlg)
        .Then([&] { input.ClickCentre(entry); })
        .Then([&] { input.Type("99"); })
        .WaitUntil([&] { return entry.GetValue() == "99"; }, "typed text")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_KEYBOARD)); })
        .WaitUntil([&] { return (keyboard = CUiScript::ShownDialog(CLASSINFO(CKeyboardDlg))) != nullptr; },
                   "keyboard shown")
        .WaitUntil([&] { return keyboard->IsShownOnScreen(); }, "keyboard on screen")
        // It opens next to the window whose entry it fills, not over it.
        .WaitUntil([&] { return !keyboard->GetScreenRect().Intersects(dlg.GetScreenRect()); },
                   "keyboard beside the signing window")
        .Screenshot("signdlg_keyboard_beside")
        .Then([] {})  // mapped is not yet drawn: let it settle
        .Then([] {})
        .Then([&] { input.ClickAt(*keyboard, wxPoint(37, 42)); })   // "1"
        .Then([&] { input.ClickAt(*keyboard, wxPoint(59, 42)); })   // "2"
        .Then([&] { input.ClickAt(*keyboard, wxPoint(314, 86)); })  // Enter
        .WaitUntil([&] { return CUiScript::ShownDialog(CLASSINFO(CKeyboardDlg)) == nullptr; },
                   "keyboard closed")
        .WaitUntil([&] { return entry.GetValue() == "12"; }, "keyboard text in the entry")
        .Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// The fold the customer leaves is the fold the window opens with next time.
class SignDlgFoldKept : public testing::Test {
protected:
    // Opens the window on kOrder and checks it opens `unfolded` or folded;
    // `clickDetails` folds or unfolds it with the details button before Cancel.
    void OpenAndLeave(bool unfolded, bool clickDetails, const std::string& shot = std::string())
    {
        // A new dialog for each call, so the only thing that can carry the fold from one opening
        // to the next is the settings file.
        CSignDlg dlg(nullptr);
        dlg.loginMode = false;
        ASSERT_EQ(dlg.SetKeys(&Registry(), Hex(kOrder), "|k1|", "k1"), 0);
        // Uses the sizes without extra caption height, so it holds only in a language whose
        // caption takes one line.
        const auto face = [&dlg](bool open) { return ClientIs(dlg, 450, open ? 370 : 110); };
        CUiScript script;
        script.WaitShown(dlg)
            .WaitUntil([&] { return face(unfolded); }, unfolded ? "opened unfolded" : "opened folded")
            .Then([&] {
                EXPECT_EQ(Child(dlg, CSignDlg::ID_LIST_ORDER).IsShown(), unfolded);
                EXPECT_EQ(Child(dlg, CSignDlg::ID_BUTTON_DETAILS).GetLabel(),
                          Catalogue(unfolded ? msg::sign::kCollapse : msg::sign::kExpand));
                EXPECT_TRUE(Visible(dlg, CSignDlg::ID_TEXT_PASSWORD));
                EXPECT_TRUE(Visible(dlg, CSignDlg::ID_SIGN));
                if (unfolded) {
                    // The six rows kOrder gives: amount, two for the title, first heading,
                    // recipient, second heading. They must be there on a window that opens
                    // unfolded, without a click to fill the table.
                    EXPECT_EQ(ListRows(dlg).size(), 6u);
                    EXPECT_EQ(Child(dlg, CSignDlg::ID_TEXT_PASSWORD).GetPosition(), wxPoint(200, 280));
                }
            });
        // Taken before the details button is clicked, so the picture shows the window as it
        // opened.
        if (!shot.empty())
            script.Screenshot(shot);
        // Waits for the opposite face before Cancel is clicked, so the change of the fold has
        // taken place when the window closes.
        if (clickDetails)
            script.Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_BUTTON_DETAILS)); })
                .WaitUntil([&] { return face(!unfolded); }, unfolded ? "folded" : "unfolded");
        script.Then([&] { input.ClickCentre(Child(dlg, CSignDlg::ID_CANCEL)); });
        script.Start();
        EXPECT_EQ(dlg.ShowModal(), 2);
        EXPECT_TRUE(script.Succeeded()) << script.Failure();
    }

    std::string SettingsFile() const { return CWindowSettings::FileName().ToStdString(); }

    CRealInput input;
};

TEST_F(SignDlgFoldKept, UnfoldedOpensUnfoldedAndFoldedFolded)
{
    // The window opens folded the first time, and as it was left after.
    OpenAndLeave(false, true, "signdlg_fold_first_folded");
    // The window was left with Cancel, so the fold is kept when nothing was signed as well.
    EXPECT_TRUE(std::filesystem::is_regular_file(SettingsFile())) << SettingsFile();
    EXPECT_TRUE(CWindowSettings::SigningUnfolded());
    // Opened and left without a click: the kept state must survive that, which the next call shows
    // by opening unfolded again before it folds the window.
    OpenAndLeave(true, false, "signdlg_fold_kept_unfolded");
    OpenAndLeave(true, true);
    EXPECT_FALSE(CWindowSettings::SigningUnfolded());
    OpenAndLeave(false, false, "signdlg_fold_kept_folded");
}

// The file under $XDG_CONFIG_HOME, else under $HOME/.config.
TEST_F(SignDlgFoldKept, TheFileIsInTheUsersConfigFolder)
{
    // XDG_CONFIG_HOME has to be set when the test program starts, since a std::string cannot be
    // made from a null pointer. It is also the value put back at the end.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFile(), config + "/qomet/windows.conf");
    const char* home = std::getenv("HOME");
    // Copied before the environment is changed, since setenv may make the pointer from getenv
    // invalid. Afterwards `home` serves only to tell whether the variable was set.
    const std::string homeBefore = home ? home : "";
    setenv("HOME", (config + "/home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFile(), config + "/home/.config/qomet/windows.conf");
    // A relative path is passed over as if the variable were not set, so the file is again looked
    // for under HOME.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(SettingsFile(), config + "/home/.config/qomet/windows.conf");
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    // With neither variable there is no place for the file. The name is then empty, the fold reads
    // as folded, and keeping one answers false.
    EXPECT_EQ(SettingsFile(), "");
    EXPECT_FALSE(CWindowSettings::SigningUnfolded());
    EXPECT_FALSE(CWindowSettings::SetSigningUnfolded(true));
    // The environment belongs to the whole process, so tests that run later would otherwise look
    // for their settings in another place.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (home)
        setenv("HOME", homeBefore.c_str(), 1);
}

// A settings file that cannot be read, or a folder it cannot be written in:
// the window opens folded, unfolds and folds, and shows the whole order,
// with no box in the way.
TEST_F(SignDlgFoldKept, ABrokenSettingsFileLeavesTheWindowFolded)
{
    namespace fs = std::filesystem;
    const fs::path file = SettingsFile();
    const fs::path folder = file.parent_path();
    // The settings folder with a file of these bytes in it.
    const auto inFolder = [&](const std::string& bytes) {
        // The bytes are captured by copy because the returned function runs after inFolder has
        // ended; the two paths live as long as the test and can be captured by reference.
        return [&folder, &file, bytes] {
            fs::create_directories(folder);
            std::ofstream(file, std::ios::binary) << bytes;
        };
    };
    // Content that cannot be read can still be written over, so those cases keep the new fold. A
    // folder in the file's place, or a file in the folder's, blocks the writing too. The first
    // case gives its length because a C string would end at its leading zero byte.
    const struct {
        const char* name;
        std::function<void()> breakIt;
        bool keepsTheFold;  // whether the fold the customer changes is kept after all
    } cases[] = {
        {"bytes that are no text", inFolder(std::string("\x00\xFF\xFE[\x80\x81=\n\xC3(", 11)), true},
        {"a group that never closes", inFolder("[signing\nunfolded=1\n"), true},
        {"a fold that is no boolean", inFolder("[signing]\nunfolded=maybe\n"), true},
        {"a folder where the file goes", [&] { fs::create_directories(file); }, false},
        {"a file where its folder goes", [&] { std::ofstream(folder) << "[signing]\nunfolded=1\n"; }, false},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        // Starts each case from nothing; remove_all also takes away the plain file that the last
        // case puts in the folder's place.
        fs::remove_all(folder);
        fault.breakIt();
        EXPECT_FALSE(CWindowSettings::SigningUnfolded());
        // Opens folded and unfolds, so the state to be kept differs from the one that is read when
        // the file is broken.
        OpenAndLeave(false, true);
        EXPECT_EQ(CWindowSettings::SigningUnfolded(), fault.keepsTheFold);
        // The second opening shows the outcome on screen: unfolded where the file could be written
        // again, folded where it could not.
        OpenAndLeave(fault.keepsTheFold, false);
    }
    fs::remove_all(folder);
}

TEST(SignDlgSetKeys, OrderThatIsNotHexIsRefused)
{
    // Three ways to fail: an odd number of digits, a character that is no hex digit, and no order
    // at all.
    for (const char* text : {"ABC", "0G", ""}) {
        CSignDlg dlg(nullptr);
        dlg.loginMode = false;
        EXPECT_EQ(dlg.SetKeys(&Registry(), text, "|k1|", "k1"), 1) << text;
        // After a refused order the call must answer with the same error, without waiting for a
        // user; no script is running here that could close a window.
        EXPECT_EQ(dlg.SignCSignDlg(), 1) << text;
    }
}

TEST(SignDlgSetKeys, DirectSigningWithAnUnknownKeyAnswers5)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    // SetKeys accepts a preferred key it does not know; only the signing itself answers 5.
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex("1:A:x|"), "", "nobody"), 0);
    dlg.SetDefKey();
    dlg.directSigning = true;
    EXPECT_EQ(dlg.SignCSignDlg(), 5);
    EXPECT_EQ(dlg.chosenKeyName, "");
}

TEST(SignDlgSetKeys, DirectSigningPreselectsTheNamedKey)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(&Registry(), Hex("1:A:x|"), "", "k2"), 0);
    // Selects the preferred key without the window being shown. The list of allowed keys is empty
    // here, and that does not keep "k2" from being chosen.
    dlg.SetDefKey();
    EXPECT_EQ(dlg.chosenKeyName, "k2");
}

}  // namespace
