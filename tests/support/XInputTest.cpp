// The input every window test drives through: it finds a window by its
// title where the window is, and a window that went away fails the look,
// not the test program.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include "CRealInput.h"
#include "XInput.h"

namespace {

// Runs the event loop until `done` holds, for ten seconds at the most.
bool Within(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
    return true;
}

XInput::WindowId Titled(XInput& x, const std::string& title)
{
    for (const XInput::WindowId id : x.TopLevels())
        if (x.Title(id) == title)
            return id;
    return 0;
}

TEST(XInputTest, FindsAWindowByItsTitleWhereItIs)
{
    const std::string title = "Podpis \xc5\xbe\xc3\xa1" "dosti";  // not only ASCII
    wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(120, 90), wxSize(300, 200));
    dialog.Show();
    ASSERT_TRUE(Within([&] { return CRealInput::OnScreen(dialog); }));
    XInput x;
    const XInput::WindowId id = Titled(x, title);
    ASSERT_NE(id, 0u) << "no window titled " << title;
    const XInput::Place place = x.PlaceOf(id);
    const wxPoint origin = dialog.ClientToScreen(wxPoint(0, 0));
    EXPECT_EQ(wxPoint(place.x, place.y), origin);
    EXPECT_EQ(wxSize(place.width, place.height), dialog.GetClientSize());
}

TEST(XInputTest, AWindowThatWentAwayFailsTheLook)
{
    const std::string title = "going away";
    auto* dialog = new wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(200, 100));
    dialog->Show();
    ASSERT_TRUE(Within([&] { return CRealInput::OnScreen(*dialog); }));
    XInput x;
    const XInput::WindowId id = Titled(x, title);
    ASSERT_NE(id, 0u);
    dialog->Destroy();
    ASSERT_TRUE(Within([&] { return Titled(x, title) == 0; }));
    ASSERT_TRUE(Within([&] {
        try {
            x.PlaceOf(id);
            return false;
        } catch (const XInput::Failure&) {
            return true;
        }
    })) << "the window was still there";
    EXPECT_EQ(x.Title(id), "");
    EXPECT_THROW(x.HoldsStill(id), XInput::Failure);
}

}  // namespace
