/*
 * Checks that ten wxWidgets control adapters agree on geometry, visibility and text, and that
 * strings in four code pages come out as the same Unicode text. The fixture puts up a frame and
 * waits for it to hold still, then Make builds the adapter under test inside it. The typed tests
 * run the shared checks once per adapter, while the later ones look at decoding, read-back and
 * fonts on individual controls. The frame owns the controls, so tearing it down disposes of them.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "CRealInput.h"
#include "UiSteps.h"
#include "ui/CControlText.h"
#include "ui/wxBitmapButtonEx.h"
#include "ui/wxButtonEx.h"
#include "ui/wxComboBoxEx.h"
#include "ui/wxListCtrlEx.h"
#include "ui/wxRadioButtonEx.h"
#include "ui/wxStaticBitmapEx.h"
#include "ui/wxStaticBoxEx.h"
#include "ui/wxStaticLineEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

namespace {

class AdapterTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "adapters", wxPoint(100, 100), wxSize(600, 400));
        frame->Show();
        WaitUntilPlaced();
    }

    // A window manager frames and places the window a while after it maps:
    // screen positions are read once the frame holds still.
    void WaitUntilPlaced()
    {
        // ASSERT_TRUE is fatal, and GoogleTest skips the test body after a fatal failure in SetUp,
        // so no test reads positions from a frame that never settled.
        ASSERT_TRUE(UiSteps::WaitFor([this] { return CRealInput::OnScreen(*frame); }, "the frame on screen"));
    }
    void TearDown() override { frame->Destroy(); }

    wxFrame* frame = nullptr;
};

// Each adapter class, created at (10, 20), 100 x 30, with the same checks.
template <typename Adapter>
Adapter* Make(wxWindow* parent);

// The template argument appears only in the return type, so callers name it, as in
// Make<wxTextCtrlEx>(frame). Each specialization default-constructs the adapter and then calls
// Create, which gives it to the parent; callers must not delete the pointer.
template <>
wxTextCtrlEx* Make(wxWindow* parent)
{
    auto* c = new wxTextCtrlEx;
    c->Create(parent, wxID_ANY, "", wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxComboBoxEx* Make(wxWindow* parent)
{
    auto* c = new wxComboBoxEx;
    c->Create(parent, wxID_ANY, "", wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxListCtrlEx* Make(wxWindow* parent)
{
    auto* c = new wxListCtrlEx;
    c->Create(parent, wxID_ANY, wxPoint(10, 20), wxSize(100, 30), wxLC_REPORT);
    return c;
}
template <>
wxButtonEx* Make(wxWindow* parent)
{
    auto* c = new wxButtonEx;
    c->Create(parent, wxID_ANY, "b", wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxRadioButtonEx* Make(wxWindow* parent)
{
    auto* c = new wxRadioButtonEx;
    c->Create(parent, wxID_ANY, "r", wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxStaticTextEx* Make(wxWindow* parent)
{
    auto* c = new wxStaticTextEx;
    // wxST_NO_AUTORESIZE keeps the label at 100 x 30; without it wxWidgets refits a static text to
    // its contents when the label changes.
    c->Create(parent, wxID_ANY, "s", wxPoint(10, 20), wxSize(100, 30), wxST_NO_AUTORESIZE);
    return c;
}
template <>
wxStaticLineEx* Make(wxWindow* parent)
{
    auto* c = new wxStaticLineEx;
    c->Create(parent, wxID_ANY, wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxStaticBoxEx* Make(wxWindow* parent)
{
    auto* c = new wxStaticBoxEx;
    c->Create(parent, wxID_ANY, "box", wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxStaticBitmapEx* Make(wxWindow* parent)
{
    auto* c = new wxStaticBitmapEx;
    c->Create(parent, wxID_ANY, wxBitmap(8, 8), wxPoint(10, 20), wxSize(100, 30));
    return c;
}
template <>
wxBitmapButtonEx* Make(wxWindow* parent)
{
    auto* c = new wxBitmapButtonEx;
    c->Create(parent, wxID_ANY, wxBitmap(8, 8), wxPoint(10, 20), wxSize(100, 30));
    return c;
}

template <typename Adapter>
class EveryAdapterTest : public AdapterTest {};

using Adapters = testing::Types<wxTextCtrlEx, wxComboBoxEx, wxListCtrlEx, wxButtonEx, wxRadioButtonEx,
                                wxStaticTextEx, wxStaticLineEx, wxStaticBoxEx, wxStaticBitmapEx,
                                wxBitmapButtonEx>;
// Runs each TYPED_TEST below once per listed type. The primary Make template has no body, so a
// type added to the list also needs its own specialization, or the program does not link.
TYPED_TEST_SUITE(EveryAdapterTest, Adapters);

// Edges are inclusive, so right is 10 + 100 - 1 = 109 and bottom is 20 + 30 - 1 = 49. Success is 0
// here, whereas SetWindowPos and ShowWindow are expected to return 1.
TYPED_TEST(EveryAdapterTest, WindowRectIsParentRelativeWithInclusiveEdges)
{
    TypeParam* control = Make<TypeParam>(this->frame);
    Rectangle rect;
    EXPECT_EQ(control->GetWindowRect(&rect), 0);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 109);
    EXPECT_EQ(rect.bottom, 49);
    EXPECT_EQ(rect.left, 10);
}

TYPED_TEST(EveryAdapterTest, ClientRectIsOnTheScreen)
{
    TypeParam* control = Make<TypeParam>(this->frame);
    const wxPoint screen = this->frame->ClientToScreen(wxPoint(10, 20));
    Rectangle rect;
    EXPECT_EQ(control->GetClientRect(&rect), 0);
    EXPECT_EQ(rect.left, screen.x);
    EXPECT_EQ(rect.top, screen.y);
    EXPECT_EQ(rect.right, screen.x + 99);
    EXPECT_EQ(rect.bottom, screen.y + 29);
}

// Bit 1 keeps the size and bit 2 keeps the position: flags 1 with (40, 50, 120, 40) moves to (40,
// 50) but stays 100 x 30. Even flags 3, which changes nothing, returns 1.
TYPED_TEST(EveryAdapterTest, SetWindowPosHonoursTheKeepFlags)
{
    struct Case {
        unsigned int flags;
        wxPoint position;
        wxSize size;
    };
    const Case cases[] = {
        {0, wxPoint(40, 50), wxSize(120, 40)},  // move and resize
        {1, wxPoint(40, 50), wxSize(100, 30)},  // move only
        {2, wxPoint(10, 20), wxSize(120, 40)},  // resize only
        {3, wxPoint(10, 20), wxSize(100, 30)},  // nothing
    };
    for (const Case& c : cases) {
        TypeParam* control = Make<TypeParam>(this->frame);
        EXPECT_EQ(control->SetWindowPos(nullptr, 40, 50, 120, 40, c.flags), 1);
        EXPECT_EQ(control->GetPosition(), c.position) << "flags " << c.flags;
        EXPECT_EQ(control->GetSize(), c.size) << "flags " << c.flags;
        // The next case needs a control at the starting rectangle again, so each one is discarded
        // and made afresh.
        control->Destroy();
    }
}

TYPED_TEST(EveryAdapterTest, ShowWindowHidesOnZeroOnly)
{
    TypeParam* control = Make<TypeParam>(this->frame);
    EXPECT_EQ(control->ShowWindow(0), 1);
    EXPECT_FALSE(control->IsShown());
    EXPECT_EQ(control->ShowWindow(5), 1);
    EXPECT_TRUE(control->IsShown());
}

TYPED_TEST(EveryAdapterTest, SetWindowTextReturnsOne)
{
    TypeParam* control = Make<TypeParam>(this->frame);
    EXPECT_EQ(control->SetWindowText("Zmień hasło"), 1);
}

// The same word in each code page a caller may hand over.
struct Encoded {
    CodePage page;
    const char* bytes;
};
// The literals are split before the d because d is a hex digit and would otherwise be read as part
// of the preceding escape.
const Encoded kLodz[] = {
    {CodePage::Utf8, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
    {CodePage::Iso8859_2, "\xA3\xF3" "d\xBC"},
    {CodePage::Windows1250, "\xA3\xF3" "d\x9F"},
    {CodePage::MacCentralEurope, "\xFC\x97" "d\x90"},
};
const wxString kLodzShown = wxString::FromUTF8("\xC5\x81\xC3\xB3" "d\xC5\xBA");

TEST_F(AdapterTest, TextIsDecodedFromItsCodePage)
{
    auto* text = Make<wxTextCtrlEx>(frame);
    auto* label = Make<wxStaticTextEx>(frame);
    auto* button = Make<wxButtonEx>(frame);
    for (const Encoded& e : kLodz) {
        text->SetWindowText(e.bytes, e.page);
        label->SetWindowText(e.bytes, e.page);
        button->SetWindowText(e.bytes, e.page);
        EXPECT_EQ(text->GetValue(), kLodzShown);
        EXPECT_EQ(label->GetLabel(), kLodzShown);
        EXPECT_EQ(button->GetLabel(), kLodzShown);
    }
}

TEST_F(AdapterTest, GermanLettersShow)
{
    auto* label = Make<wxStaticTextEx>(frame);
    label->SetWindowText("Neue PIN best\xC3\xA4tigen");
    EXPECT_EQ(label->GetLabel(), wxString::FromUTF8("Neue PIN best\xC3\xA4tigen"));
    label->SetWindowText("Gr\xFC\xDF" "e", CodePage::Iso8859_2);
    EXPECT_EQ(label->GetLabel(), wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e"));
}

// None of the three high bytes fits UTF-8: A3 and BC are continuation bytes with no lead, and F3
// is a lead byte followed by a plain d. Each becomes one U+FFFD, and the d survives.
TEST_F(AdapterTest, MalformedUtf8StaysVisible)
{
    auto* label = Make<wxStaticTextEx>(frame);
    label->SetWindowText("\xA3\xF3" "d\xBC");  // ISO-8859-2 bytes passed as UTF-8
    EXPECT_EQ(label->GetLabel(), wxString::FromUTF8("\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD"));
}

TEST_F(AdapterTest, TextCtrlRoundTripsThroughItsValue)
{
    auto* text = Make<wxTextCtrlEx>(frame);
    text->SetWindowText("Has\xC5\x82o 123");
    EXPECT_EQ(text->GetValue(), wxString::FromUTF8("Has\xC5\x82o 123"));
    // Sets the value directly, as typing would, so GetWindowText has to read the current contents
    // and not the text last given to SetWindowText.
    text->SetValue(wxString::FromUTF8("typed \xC3\xB3"));
    String back;
    text->GetWindowText(back);
    EXPECT_EQ(back, "typed \xC3\xB3");
}

TEST_F(AdapterTest, StaticTextGetsTheTwelvePointFont)
{
    auto* label = Make<wxStaticTextEx>(frame);
    // Starts from a font that differs in size, style and weight, so the checks pass only if
    // SetWindowText itself replaces it.
    label->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD));
    label->SetWindowText("x");
    const wxFont font = label->GetFont();
    EXPECT_EQ(font.GetPointSize(), 12);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
}

// The ampersand that marks a mnemonic must come back too, not be stripped.
TEST_F(AdapterTest, GetWindowTextReadsTheLabel)
{
    auto* button = Make<wxButtonEx>(frame);
    button->SetWindowText("&Anuluj");
    String back;
    button->GetWindowText(back);
    EXPECT_EQ(back, "&Anuluj");
}

TEST(ControlTextTest, NullShowsAsEmpty)
{
    EXPECT_TRUE(CControlText::ToWx(static_cast<const char*>(nullptr)).empty());
}

}  // namespace
