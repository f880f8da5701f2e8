/*
 * Opens message boxes through the forms of WxMessageBox and checks their text, picture, layout and
 * answer while a CUiScript drives them with pointer and key input. The script is started first,
 * because the opening call returns only when the box has closed, and it is a script step that
 * closes it. Most tests go through ShowAndPressOk or OpenAndPressOk, which hand the shown box to a
 * check and return the call's answer. Succeeded is read after the call, so a script that stopped
 * early fails the test even if the answer is right.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "text/MessageId.h"
#include "ui/CGfxRes.h"
#include "ui/WxMessageBox.h"
#include "ui/sample.h"

namespace {

using dialogtest::BoxShows;
using dialogtest::ShownBox;
using dialogtest::Utf8;

// Opens a box with `open`, lets `check` look at it, then clicks its OK button.
int OpenAndPressOk(const std::function<int()>& open, const std::function<void(sample&)>& check,
                   const std::string& screenshot)
{
    CRealInput input;
    CUiScript script;
    // The second wait dereferences ShownBox(), which is null until the box exists, so the two
    // waits have to keep this order.
    script.WaitUntil([] { return ShownBox() != nullptr; }, "message box")
        .WaitUntil([] { return ShownBox()->IsShownOnScreen(); }, "box on screen")
        .Then([&] { check(*ShownBox()); });
    // Queued between the check and the click on OK, while the box is still open. An empty name
    // means no picture.
    if (!screenshot.empty())
        script.Screenshot(screenshot);
    // Start has to come before open(), which blocks until the click queued here ends the box. The
    // steps refer to `input` and `check`, so both must live until open() returns.
    dialogtest::PressBoxOk(script, input).Start();
    const int result = open();
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    return result;
}

int ShowAndPressOk(wxWindow* parent, const char* text, const char* caption, int style,
                   const std::function<void(sample&)>& check, const std::string& screenshot = "",
                   MessageKind kind = MessageKind::Error)
{
    // The outer lambda copies the pointers and numbers. A null parent selects the overload without
    // a window argument instead of being passed on.
    return OpenAndPressOk(
        [=] {
            return parent ? WxMessageBox(parent, text, caption, style, kind)
                          : WxMessageBox(text, caption, style, kind);
        },
        check, screenshot);
}

// The whole text shows inside the box, above its OK button.
void ExpectTextInsideTheBox(sample& box)
{
    wxStaticText* label = box.GetText();
    wxClientDC dc(label);
    // The extent depends on the font set in the device context, so the label's own font has to be
    // set before measuring.
    dc.SetFont(label->GetFont());
    // Counts the line breaks that wrapping put into the label, so the height is that of all lines
    // together.
    const wxSize needed = dc.GetMultiLineTextExtent(label->GetLabel());
    const wxRect shown = label->GetRect();
    EXPECT_GE(shown.width, needed.x);
    EXPECT_GE(shown.height, needed.y);
    // GetRight is the last pixel inside the rectangle, hence the minus one: in a client area 400
    // wide the label may reach pixel 399.
    EXPECT_LE(shown.GetRight(), box.GetClientSize().x - 1);
    const wxRect ok = box.FindWindow(sample::ID_OK)->GetRect();
    // Takes the measured text height, not the label's, so a label taller than its text does not
    // count against the gap. With the label at y 20 and OK at y 60, the text may be 35 pixels
    // high: 20 + 35 - 1 = 54, and 54 + 6 = 60.
    const int textBottom = shown.y + needed.y - 1;
    EXPECT_GE(ok.y, textBottom + 6);
    EXPECT_LE(ok.GetBottom(), box.GetClientSize().y - 1);
}

TEST(MessageBoxTest, NullTextAndCaptionShowAnEmptyBox)
{
    // Null for both strings has to give an empty label and title, and the box still answers 0.
    const int result = ShowAndPressOk(nullptr, nullptr, nullptr, 3, [](sample& box) {
        EXPECT_TRUE(box.GetTitle().empty());
        EXPECT_TRUE(box.GetText()->GetLabel().empty());
    });
    EXPECT_EQ(result, 0);
}

TEST(MessageBoxTest, LayoutIsFixed)
{
    // The literal is split before its last letter because a hex escape takes in every hex digit
    // after it: with "a" attached, the escape would be \x82a, too large for a char.
    ShowAndPressOk(nullptr, "Wprowadzono r\xC3\xB3\xC5\xBCne has\xC5\x82" "a", "", 3,
                   [](sample& box) {
                       EXPECT_EQ(box.GetClientSize(), wxSize(400, 100));
                       EXPECT_EQ(box.GetName(), "dialog");
                       EXPECT_TRUE(box.GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);
                       wxStaticText* text = box.GetText();
                       EXPECT_EQ(text->GetPosition(), wxPoint(70, 20));
                       EXPECT_EQ(text->GetName(), "staticText");
                       EXPECT_EQ(text->GetFont().GetPointSize(), 12);
                       EXPECT_EQ(text->GetLabel(),
                                 Utf8("Wprowadzono r\xC3\xB3\xC5\xBCne has\xC5\x82" "a"));
                       auto* ok = dynamic_cast<wxButton*>(box.FindWindow(sample::ID_OK));
                       // A failed ASSERT returns from this lambda only. The script still goes on
                       // to press OK, so the modal call ends.
                       ASSERT_NE(ok, nullptr);
                       EXPECT_EQ(ok->GetPosition(), wxPoint(300, 60));
                       EXPECT_EQ(ok->GetLabel(), "OK");
                       EXPECT_EQ(box.GetDefaultItem(), ok);
                       wxStaticBitmap* picture = nullptr;
                       // Finds the picture by walking the children, independently of GetPicture,
                       // which the other tests use.
                       for (wxWindow* child : box.GetChildren()) {
                           if (auto* b = dynamic_cast<wxStaticBitmap*>(child))
                               picture = b;
                       }
                       ASSERT_NE(picture, nullptr);
                       EXPECT_EQ(picture->GetPosition(), wxPoint(10, 20));
                       EXPECT_EQ(picture->GetSize(), wxSize(50, 50));
                       EXPECT_EQ(picture->GetBitmap().GetWidth(), 50);
                   },
                   "messagebox_pl");
}

TEST(MessageBoxTest, PictureShowsTheKind)
{
    const struct {
        MessageKind kind;
        const char* text;
        const wxBitmap* picture;
        const char* screenshot;
    } cases[] = {
        {MessageKind::Information, "Select reader", &CGfxRes::Bitmap_MAC_INFO_SMALL, "messagebox_information"},
        {MessageKind::Warning, "PINs differ", &CGfxRes::Bitmap_MAC_WARNING_SMALL, "messagebox_warning"},
        {MessageKind::Error, "Wrong password!", &CGfxRes::Bitmap_MAC_ERROR_SMALL, "messagebox_error"},
    };
    // The pictures have one size and place, so only the pixel comparison in BoxShows tells the
    // kinds apart. The screenshot name marks the failing case in the output.
    for (const auto& c : cases) {
        ShowAndPressOk(nullptr, c.text, "", 3,
                       [&](sample& box) {
                           wxStaticBitmap* picture = box.GetPicture();
                           EXPECT_EQ(picture->GetPosition(), wxPoint(10, 20)) << c.screenshot;
                           EXPECT_EQ(picture->GetSize(), wxSize(50, 50)) << c.screenshot;
                           EXPECT_TRUE(BoxShows(box, *c.picture)) << c.screenshot;
                       },
                       c.screenshot, c.kind);
    }
    // Boxes that do not say their kind are errors, as they were.
    ShowAndPressOk(nullptr, "x", "", 3, [](sample& box) {
        EXPECT_TRUE(BoxShows(box, CGfxRes::Bitmap_MAC_ERROR_SMALL));
    });
}

TEST(MessageBoxTest, GermanTextShows)
{
    ShowAndPressOk(nullptr, "Verschiedene Passw\xC3\xB6rter eingegeben", "", 3,
                   [](sample& box) {
                       EXPECT_EQ(box.GetText()->GetLabel(), Utf8("Verschiedene Passw\xC3\xB6rter eingegeben"));
                   },
                   "messagebox_de");
}

TEST(MessageBoxTest, LongTextStaysInsideTheBox)
{
    const char* text = "Achtung! Sie versuchen, die Operation mit dem im Repository der Bank gespeicherten "
                       "Schl\xC3\xBCssel zu signieren.";
    // ExpectTextInsideTheBox is itself the check here: it measures the text, so no particular line
    // count is required.
    ShowAndPressOk(nullptr, text, "", 3, ExpectTextInsideTheBox, "messagebox_long_de");
}

// The catalogue messages that the card and key code show in a box, with the
// kind their callers give (the dialogs' own boxes are in their tests).
TEST(MessageBoxTest, CatalogueMessagesShowWholeInEveryLanguage)
{
    const struct {
        int base;
        MessageKind kind;
    } messages[] = {
        {msg::box::kIncorrectPassword, MessageKind::Error},
        {msg::box::kInsertCard, MessageKind::Information},
        {msg::box::kPinLocked, MessageKind::Error},
        {msg::reader::kChooseOne, MessageKind::Information},
        {msg::box::kPinPolicy, MessageKind::Warning},
        {msg::box::kFinalTry, MessageKind::Error},
    };
    for (int language = 0; language < 3; ++language) {
        // Has to enclose both the opening of the box and the check, since CatalogueText looks up
        // the expected text under the language set at that moment.
        dialogtest::LanguageScope scope(language);
        for (const auto& m : messages) {
            // The number and language together keep the names apart: six messages in three
            // languages give 18 screenshots.
            const std::string name =
                "messagebox_" + std::to_string(m.base) + "_" + dialogtest::kLanguageNames[language];
            OpenAndPressOk([&] { return WxMessageBox(nullptr, m.base, m.kind); },
                           [&](sample& box) {
                               // A long text is wrapped at its blanks.
                               wxString shown = box.GetText()->GetLabel();
                               // Puts a blank back for each line break so that the label can be
                               // compared with the unwrapped text. A catalogue text with a line
                               // break of its own would fail this comparison.
                               shown.Replace("\n", " ");
                               EXPECT_EQ(shown, dialogtest::CatalogueText(m.base)) << name;
                               EXPECT_EQ(box.GetTitle(), "Brenvik Bank Online") << name;
                               // Without this, a text missing on both sides would compare equal
                               // and pass.
                               EXPECT_FALSE(shown.IsEmpty()) << name;
                               ExpectTextInsideTheBox(box);
                           },
                           name);
        }
    }
}

TEST(MessageBoxTest, AnswerIsZeroWhateverTheStyle)
{
    // The styles include yes/no sets and -1, which has all bits set. PressBoxOk looks for ID_OK
    // each time, so every style must still show that button.
    for (int style : {0, 3, wxYES_NO, wxYES_NO | wxCANCEL, wxICON_QUESTION, -1})
        EXPECT_EQ(ShowAndPressOk(nullptr, "Passwords differ", "caption", style, [](sample&) {}), 0)
            << "style " << style;
}

TEST(MessageBoxTest, CaptionBecomesTheTitle)
{
    ShowAndPressOk(nullptr, "x", "Zmie\xC5\x84 has\xC5\x82o", 3, [](sample& box) {
        EXPECT_EQ(box.GetTitle(), Utf8("Zmie\xC5\x84 has\xC5\x82o"));
    });
}

TEST(MessageBoxTest, EnterAndTheCloseBoxEndItWithZero)
{
    for (const char* key : {"Return", "close box"}) {
        const bool enter = std::string(key) == "Return";
        CRealInput input;
        CUiScript script;
        // Both conditions fit in one step because && stops at a null box. The pointer then goes
        // 200 right and 40 down from the box's corner, left of the OK button at x 300, before the
        // key or the close request is sent.
        script.WaitUntil([] { return ShownBox() && ShownBox()->IsShownOnScreen(); }, "box on screen")
            .Then([&] { input.MoveTo(ShownBox()->GetScreenPosition() + wxPoint(200, 40)); })
            .Then([&] {
                if (enter)
                    input.Key("Return");
                else
                    input.CloseWindowAt(ShownBox()->GetScreenPosition() + wxPoint(200, 40));
            })
            .WaitUntil([] { return ShownBox() == nullptr; }, std::string("closed by ") + key)
            .Start();
        EXPECT_EQ(WxMessageBox("x", "", 3), 0);
        EXPECT_TRUE(script.Succeeded()) << script.Failure();
    }
}

}  // namespace
