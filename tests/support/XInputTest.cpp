// The input every window test drives through: it finds a window by its
// title where the window is, and a window that went away fails the look,
// not the test program.
#include <string>

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include "CRealInput.h"
#include "UiSteps.h"
#include "XInput.h"

namespace {

// Compares titles exactly and returns 0 if none matches. A window that vanishes after the listing
// has the title "" and so is passed over.
XInput::WindowId Titled(XInput& x, const std::string& title)
{
    for (const XInput::WindowId id : x.TopLevels())
        if (x.Title(id) == title)
            return id;
    return 0;
}

TEST(XInputTest, FindsAWindowByItsTitleWhereItIs)
{
    // The literal is split because the d after \xa1 would be read as another hex digit.
    const std::string title = "Podpis \xc5\xbe\xc3\xa1" "dosti";  // not only ASCII
    wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(120, 90), wxSize(300, 200));
    dialog.Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(dialog); }, "the dialog on screen"));
    XInput x;
    const XInput::WindowId id = Titled(x, title);
    ASSERT_NE(id, 0u) << "no window titled " << title;
    const XInput::Place place = x.PlaceOf(id);
    // The toolkit's own idea of the client area must agree with what the server reports, with or
    // without a frame around it.
    const wxPoint origin = dialog.ClientToScreen(wxPoint(0, 0));
    EXPECT_EQ(wxPoint(place.x, place.y), origin);
    EXPECT_EQ(wxSize(place.width, place.height), dialog.GetClientSize());
}

TEST(XInputTest, AWindowThatWentAwayFailsTheLook)
{
    const std::string title = "going away";
    auto* dialog = new wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(200, 100));
    dialog->Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(*dialog); }, "the dialog on screen"));
    XInput x;
    const XInput::WindowId id = Titled(x, title);
    ASSERT_NE(id, 0u);
    // Destroy only queues a top-level window for deletion, so its going has to be waited for.
    dialog->Destroy();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return Titled(x, title) == 0; }, "no window titled " + title));
    // A hidden window leaves the list before the server destroys it, so PlaceOf may still succeed
    // for a while and is polled until it throws.
    ASSERT_TRUE(UiSteps::WaitFor(
        [&] {
            try {
                x.PlaceOf(id);
                return false;
            } catch (const XInput::Failure&) {
                return true;
            }
        },
        "the window gone from the look"));
    EXPECT_EQ(x.Title(id), "");
    EXPECT_THROW(x.HoldsStill(id), XInput::Failure);
}

}  // namespace
