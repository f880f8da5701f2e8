/*
 * Shows the on-screen keyboard dialog and works it with X pointer and key events, then checks key
 * places, typed text, key marks and the modal result. Each fixture test passes its input as a step
 * to GuiDriver::RunModal, which runs it once the dialog is on screen and afterwards ends a dialog
 * still open with kLeftOpen. Live state is therefore checked inside the step, the result and the
 * final text after RunModal returns. Clicks find their keys through the dialog's own layout, but
 * the expected geometry is written out here, so that the layout is not checked against itself.
 */
#include <memory>

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include "GuiDriver.h"
#include "KeyboardLayout.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "ui/CKeyboardDlg.h"

namespace {

// The geometry as the customer sees it, written out key by key: the check
// of the layout the keyboard builds its keys from.
struct KeyPlace {
    int x;
    int y;
    int width;
};

// Rows of 13, 13, 11 and 10 keys make 47, numbered 0 to 46 from left to right and top to bottom.
// The first key of the second row, "q", is therefore number 13.
std::vector<KeyPlace> ExpectedCharKeys()
{
    struct Row { int y; int x; int count; };
    std::vector<KeyPlace> keys;
    for (const Row& row : {Row{32, 5, 13}, Row{54, 51, 13}, Row{76, 51, 11}, Row{98, 59, 10}}) {
        // The pitch of 22 is a key of 20 and a gap of 2. The last key of the first row starts at 5
        // + 22 * 12 = 269 and ends at 289, two pixels before BckSpc at 291.
        for (int k = 0; k < row.count; ++k)
            keys.push_back({row.x + 22 * k, row.y, 20});
    }
    return keys;
}

// In the order of the special key numbers 0..8.
const std::vector<std::pair<std::string, KeyPlace>>& ExpectedSpecialKeys()
{
    // The check goes by the place in this list; the names only label a failure.
    static const std::vector<std::pair<std::string, KeyPlace>> keys = {
        {"BckSpc", {291, 32, 44}}, {"Tab", {5, 54, 44}},    {"CpLk", {5, 76, 44}},
        {"Enter", {293, 76, 42}},  {"Shift", {5, 98, 52}},  {"ShiftR", {279, 98, 54}},
        {"Alt", {65, 120, 31}},    {"Space", {98, 120, 141}}, {"AltR", {241, 120, 31}},
    };
    return keys;
}

// A fresh dialog for each test or case, so that caps lock or text left by one cannot reach the
// next.
std::unique_ptr<CKeyboardDlg> MakeKeyboard()
{
    return std::make_unique<CKeyboardDlg>(nullptr);
}

class KeyboardDlgTest : public testing::Test {
protected:
    // Blanks separate the names, so the space bar must be written "Space". A single character has
    // to be an unshifted label, or the lookup throws: "!" is written as its two clicks, "Shift 1".
    void ClickKeys(CKeyboardDlg& dialog, const std::string& keys)
    {
        for (const std::string& key : Words(keys))
            driver.Click(dialog, KeyCentre(key));
    }

    // Caps lock counts too: once CpLk is clicked this stays true until it is clicked again.
    bool AnyMarked(const CKeyboardDlg& dialog)
    {
        for (const CKey& key : dialog.charKeys) {
            if (key.pressed)
                return true;
        }
        for (const CKey& key : dialog.specialKeys) {
            if (key.pressed)
                return true;
        }
        return false;
    }

    GuiDriver driver;
};

TEST_F(KeyboardDlgTest, KeysSitWhereTheGeometrySays)
{
    auto dialog = MakeKeyboard();
    driver.RunModal(*dialog, [&]() {
        const std::vector<KeyPlace> chars = ExpectedCharKeys();
        // On a mismatch ASSERT leaves only this lambda, which keeps the loop below within both
        // lists; RunModal still ends the dialog.
        ASSERT_EQ(dialog->charKeys.size(), chars.size());
        EXPECT_EQ(dialog->lastCharKey, 46);
        for (size_t i = 0; i < chars.size(); ++i) {
            const CKey& key = dialog->charKeys[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(key.x, chars[i].x);
            EXPECT_EQ(key.y, chars[i].y);
            EXPECT_EQ(key.width, 20);
            EXPECT_EQ(key.height, 20);
            EXPECT_FALSE(key.special);
            // Before any click the captions are the unshifted labels, one character per key in key
            // order.
            EXPECT_EQ(key.caption, wxString(UnshiftedLabels()[i]));
        }
        const auto& specials = ExpectedSpecialKeys();
        ASSERT_EQ(dialog->specialKeys.size(), specials.size());
        EXPECT_EQ(dialog->lastSpecialKey, 8);
        // The leading blanks belong to the captions, and the right Shift and Alt show the same
        // text as the left ones.
        const char* const captions[] = {"BckSpc", "  Tab", "  CpLk", "Enter", "   Shift",
                                        "   Shift", "Alt", " ", "Alt"};
        for (size_t i = 0; i < specials.size(); ++i) {
            const CKey& key = dialog->specialKeys[i];
            SCOPED_TRACE(specials[i].first);
            EXPECT_EQ(key.index, static_cast<int>(i));
            EXPECT_EQ(key.x, specials[i].second.x);
            EXPECT_EQ(key.y, specials[i].second.y);
            EXPECT_EQ(key.width, specials[i].second.width);
            EXPECT_EQ(key.height, 20);
            EXPECT_TRUE(key.special);
            EXPECT_EQ(key.caption, wxString(captions[i]));
        }
        EXPECT_EQ(dialog->GetClientSize(), wxSize(350, 170));
    });
}

TEST_F(KeyboardDlgTest, ClickedKeysTypeTheirCharacters)
{
    struct Case {
        const char* clicks;
        const char* text;
        bool caps;
    };
    // Shift holds for one character and caps lock until its next click: in the second row "CpLk a"
    // gives "A", "Shift 1" gives "!" and the last "a" is "A" again. A second click on a modifier
    // takes it back, as in "Shift Shift a".
    const Case cases[] = {
        {"Shift a a", "Aa", false},
        {"CpLk a Shift 1 a", "A!A", true},
        {"Alt e", "e", false},
        {"Space BckSpc", "", false},
        {"BckSpc", "", false},
        {"ShiftR q Tab w", "Qw", false},
        {"AltR Alt x", "x", false},
        {"Shift Shift a", "a", false},
        {"CpLk Shift ' CpLk ;", "\";", false},
        {"CpLk CpLk a", "a", false},
        {"Shift = Shift / ` \\ Space 0", "+?`\\ 0", false},
        {"a b BckSpc c", "ac", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        auto dialog = MakeKeyboard();
        const int result = driver.RunModal(*dialog, [&]() {
            ClickKeys(*dialog, c.clicks);
            EXPECT_EQ(dialog->display->GetValue(), wxString::FromUTF8(c.text));
        });
        // No key in these rows may end the dialog, so the driver has to be the one that did.
        EXPECT_EQ(result, GuiDriver::kLeftOpen);
        EXPECT_EQ(dialog->typedText.view(), c.text);
        EXPECT_EQ(dialog->capsOn, c.caps);
        EXPECT_EQ(dialog->specialKeys[CKeyboardDlg::CpLk].pressed, c.caps);
        EXPECT_FALSE(dialog->shiftOn);
        EXPECT_FALSE(dialog->altOn);
    }
}

// Follows one Shift and one Alt through press and release. The modifier, its marks and its
// captions go back only when the character key is released, which is also when the character is
// typed.
TEST_F(KeyboardDlgTest, ShiftAndAltMarksLastUntilTheCharacterIsReleased)
{
    auto dialog = MakeKeyboard();
    driver.RunModal(*dialog, [&]() {
        // These references are read after later clicks, so they rely on the dialog changing its
        // keys in place and not building them anew.
        CKey& left = dialog->specialKeys[CKeyboardDlg::ShiftLeft];
        CKey& right = dialog->specialKeys[CKeyboardDlg::ShiftRight];
        driver.Click(*dialog, KeyCentre("Shift"));
        EXPECT_TRUE(left.pressed && right.pressed);
        EXPECT_TRUE(dialog->shiftOn);
        // The index is 0 without a modifier, 1 with Shift and 2 with Alt.
        EXPECT_EQ(dialog->layoutIndex, 1);
        EXPECT_EQ(dialog->charKeys[13].caption, "Q");
        EXPECT_EQ(dialog->typedText.view(), "");

        driver.Press(*dialog, KeyCentre("a"));
        EXPECT_TRUE(left.pressed && right.pressed);
        EXPECT_TRUE(dialog->charKeys[UnshiftedLabels().find('a')].pressed);
        EXPECT_EQ(dialog->typedText.view(), "");
        driver.Release();
        EXPECT_FALSE(left.pressed || right.pressed);
        EXPECT_FALSE(dialog->charKeys[UnshiftedLabels().find('a')].pressed);
        EXPECT_EQ(dialog->typedText.view(), "A");
        EXPECT_EQ(dialog->charKeys[13].caption, "q");

        driver.Click(*dialog, KeyCentre("AltR"));
        EXPECT_TRUE(dialog->specialKeys[CKeyboardDlg::AltLeft].pressed);
        EXPECT_TRUE(dialog->specialKeys[CKeyboardDlg::AltRight].pressed);
        EXPECT_EQ(dialog->layoutIndex, 2);
        // This caption is the same with Alt as without it, so only layoutIndex tells the two
        // layouts apart here.
        EXPECT_EQ(dialog->charKeys[13].caption, "q");
        driver.Click(*dialog, KeyCentre("e"));
        EXPECT_FALSE(dialog->specialKeys[CKeyboardDlg::AltLeft].pressed);
        EXPECT_FALSE(dialog->specialKeys[CKeyboardDlg::AltRight].pressed);
        EXPECT_FALSE(dialog->altOn);
        EXPECT_EQ(dialog->typedText.view(), "Ae");
        EXPECT_FALSE(AnyMarked(*dialog));
    });
}

// The key that was pressed counts, not the one under the pointer at release: from "a" to "s" types
// "a". The second half releases outside the client area, where the dialog must still get the
// release and clear the mark.
TEST_F(KeyboardDlgTest, CharacterIsTypedOnReleaseWhereverThePointerIs)
{
    auto dialog = MakeKeyboard();
    driver.RunModal(*dialog, [&]() {
        driver.Press(*dialog, KeyCentre("a"));
        EXPECT_EQ(dialog->typedText.view(), "");
        driver.MoveTo(*dialog, KeyCentre("s"));
        driver.Release();
        EXPECT_EQ(dialog->typedText.view(), "a");

        driver.Press(*dialog, KeyCentre("d"));
        driver.MoveTo(*dialog, wxPoint(-30, -30));
        driver.Release();
        EXPECT_EQ(dialog->typedText.view(), "ad");
        EXPECT_FALSE(AnyMarked(*dialog));
    });
}

TEST_F(KeyboardDlgTest, GapsAndOutlinesDoNothing)
{
    // A key's outline does not belong to it. "q" is placed at 51, 54 with a size of 20, so its
    // outline lies at x 51 and 71 and at y 54 and 74. Column 72 is the gap, as "w" starts at 73.
    const wxPoint misses[] = {
        {51, 54},    // corner of "q"
        {61, 54},    // top edge of "q"
        {51, 64},    // left edge of "q"
        {71, 64},    // right edge of "q"
        {61, 74},    // bottom edge of "q"
        {72, 64},    // between "q" and "w"
        {61, 53},    // between the rows
        {3, 64},     // left of Tab
        {30, 130},   // the empty slot left of Alt
        {96, 130},   // between Alt and the space bar
        {293, 86},   // left edge of Enter
        {314, 76},   // top edge of Enter
        {5, 108},    // left edge of Shift
        {291, 40},   // left edge of BckSpc
        {340, 40},   // right of BckSpc
        {200, 150},  // below the space bar
        {20, 20},    // beside the echo field
    };
    auto dialog = MakeKeyboard();
    const int result = driver.RunModal(*dialog, [&]() {
        for (const wxPoint& p : misses) {
            // The state is checked after each point, so the trace names the point that hit
            // something.
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            driver.Click(*dialog, p);
            EXPECT_TRUE(dialog->IsModal());
            EXPECT_EQ(dialog->typedText.view(), "");
            EXPECT_FALSE(AnyMarked(*dialog));
            EXPECT_EQ(dialog->layoutIndex, 0);
        }
        // One pixel inside the outline is the key.
        driver.Click(*dialog, wxPoint(52, 55));
        // The opposite inner corner: 71 - 1 and 74 - 1.
        driver.Click(*dialog, wxPoint(70, 73));
        EXPECT_EQ(dialog->typedText.view(), "qq");
    });
    EXPECT_EQ(result, GuiDriver::kLeftOpen);
}

// Enter acts on the press, unlike the character keys, which wait for the release.
TEST_F(KeyboardDlgTest, EnterEndsWithOneWhenPressed)
{
    auto dialog = MakeKeyboard();
    bool endedOnPress = false;
    const int result = driver.RunModal(*dialog, [&]() {
        ClickKeys(*dialog, "p 1 n");
        driver.Press(*dialog, KeyCentre("Enter"));
        // Must be read between press and release; after the release it could not tell which of
        // them ended the dialog.
        endedOnPress = !dialog->IsModal();
        // Without this the X server would keep the button down for whatever runs next.
        driver.Release();
    });
    EXPECT_TRUE(endedOnPress);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->typedText.view(), "p1n");
}

// A result other than 1 and kLeftOpen means that the close box ended the dialog, not Enter or the
// driver. The typed text stays in the member, so only the result tells a confirmed text from a
// closed one.
TEST_F(KeyboardDlgTest, CloseBoxDoesNotEndWithOne)
{
    auto dialog = MakeKeyboard();
    const int result = driver.RunModal(*dialog, [&]() {
        ClickKeys(*dialog, "x y");
        driver.CloseBox(*dialog);
    });
    EXPECT_NE(result, 1);
    EXPECT_NE(result, GuiDriver::kLeftOpen);
    EXPECT_EQ(dialog->typedText.view(), "xy");
}

// The field stays empty although typedText is already "12"; the first key appends to the member
// and shows the whole of it, "123".
TEST_F(KeyboardDlgTest, PresetTextShowsFromTheFirstKey)
{
    auto dialog = MakeKeyboard();
    dialog->typedText = "12";
    const int result = driver.RunModal(*dialog, [&]() {
        EXPECT_EQ(dialog->display->GetValue(), "");
        ClickKeys(*dialog, "3");
        EXPECT_EQ(dialog->display->GetValue(), "123");
        driver.Click(*dialog, KeyCentre("Enter"));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->typedText.view(), "123");
}

TEST_F(KeyboardDlgTest, EchoFieldIsMaskedAndReadOnly)
{
    auto dialog = MakeKeyboard();
    driver.RunModal(*dialog, [&]() {
        EXPECT_TRUE(dialog->display->HasFlag(wxTE_PASSWORD));
        EXPECT_FALSE(dialog->display->IsEditable());
        EXPECT_EQ(dialog->display->GetPosition(), wxPoint(30, 8));
        EXPECT_EQ(dialog->display->GetId(), 202);
        // The field starts at 30, 8; the click aims into it before the keys are sent, and they
        // must change neither the field nor typedText.
        driver.Click(*dialog, wxPoint(50, 25));
        driver.Type("zz");
        EXPECT_EQ(dialog->display->GetValue(), "");
        EXPECT_EQ(dialog->typedText.view(), "");
    });
}

}  // namespace

namespace {

TEST(KeyboardDlgClass, IsCreatedDynamicallyByItsName)
{
    dialogtest::ExpectCreatableByClassName<CKeyboardDlg>("CKeyboardDlg");
}

}  // namespace
