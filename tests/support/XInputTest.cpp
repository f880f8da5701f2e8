// The input every window test drives through: it finds a window by its
// title where the window is, a window that went away fails the look, not
// the test program, a window counts as holding still only once it stopped
// changing, and an answer to a question comes after the input before it
// was handled.
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "CRealInput.h"
#include "UiSteps.h"
#include "XInput.h"

namespace {

XInput::WindowId Titled(XInput& x, const std::string& title)
{
    // TopLevels lists bottom first, so of several windows with the same title the lowest one is
    // returned.
    for (const XInput::WindowId id : x.TopLevels())
        if (x.Title(id) == title)
            return id;
    return 0;
}

TEST(XInputTest, FindsAWindowByItsTitleWhereItIs)
{
    // The literal is split because a hex escape takes in every hex digit that follows: the "d" of
    // "dosti" would otherwise become part of \xa1.
    const std::string title = "Podpis \xc5\xbe\xc3\xa1" "dosti";  // not only ASCII
    wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(120, 90), wxSize(300, 200));
    dialog.Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(dialog); }, "the dialog on screen"));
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
    // Allocated with new because Destroy deletes the dialog itself, and not necessarily at once.
    auto* dialog = new wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(200, 100));
    dialog->Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(*dialog); }, "the dialog on screen"));
    XInput x;
    const XInput::WindowId id = Titled(x, title);
    ASSERT_NE(id, 0u);
    dialog->Destroy();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return Titled(x, title) == 0; }, "no window titled " + title));
    // A hidden window already drops out of TopLevels while it still exists on the server, so the
    // wait above is not enough; PlaceOf throws only when the window is really gone.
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

// A dialog that grows by a few pixels on every tick of a timer, `steps` times.
class GrowingDialog : public wxDialog {
public:
    // With 15 steps the dialog grows from 200x100 by 60 and 30 to 260x130, over about 450 ms at 30
    // ms a tick.
    GrowingDialog(int steps) : wxDialog(nullptr, wxID_ANY, "growing", wxPoint(100, 100), wxSize(200, 100)),
                               m_left(steps)
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            SetSize(GetSize() + wxSize(4, 2));
            if (--m_left == 0)
                m_timer.Stop();
        });
    }
    // The interval has to stay well below kQuietMs (100 ms), or the window could rightly count as
    // still between two ticks.
    void Start() { m_timer.Start(30); }
    bool Growing() const { return m_left > 0; }

private:
    wxTimer m_timer;
    int m_left;
};

TEST(XInputTest, AWindowHoldsStillOnlyOnceItStoppedChanging)
{
    GrowingDialog dialog(15);
    dialog.Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(dialog); }, "the dialog on screen"));
    XInput x;
    const XInput::WindowId id = CRealInput::XWindowOf(dialog);
    ASSERT_NE(id, 0u);
    dialog.Start();
    bool stillWhileGrowing = false;
    ASSERT_TRUE(UiSteps::WaitFor(
        [&] {
            // Read before the look, so that a true result is charged to the state the dialog was
            // in when the look began.
            const bool growing = dialog.Growing();
            if (x.HoldsStill(id) && growing)
                stillWhileGrowing = true;
            return !growing;
        },
        "the dialog done growing"));
    EXPECT_FALSE(stillWhileGrowing) << "a window that kept growing was taken for one that holds still";
    // The watch from the growing phase is still in place here, so this also shows that a window
    // with many recorded changes can come to rest.
    ASSERT_TRUE(UiSteps::WaitFor([&] { return x.HoldsStill(id); }, "the grown dialog holding still"));
    EXPECT_EQ(wxSize(x.PlaceOf(id).width, x.PlaceOf(id).height), dialog.GetClientSize());
}

TEST(XInputTest, TheAnswerComesAfterTheInputBeforeItWasHandled)
{
    wxDialog dialog(nullptr, wxID_ANY, "asked", wxPoint(150, 120), wxSize(240, 120));
    wxButton button(&dialog, wxID_ANY, "Press", wxPoint(20, 20), wxSize(120, 40));
    int clicks = 0;
    button.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    dialog.Show();
    ASSERT_TRUE(UiSteps::WaitFor([&] { return CRealInput::OnScreen(dialog); }, "the dialog on screen"));
    XInput x;
    const XInput::WindowId id = CRealInput::XWindowOf(dialog);
    // The count is cumulative, so a click that is lost, doubled or late shows up in its round.
    // Later rounds also run with what Answered has learned about the window manager.
    for (int round = 1; round <= 3; ++round) {
        // The point (60, 20) is the middle of the 120x40 button; it is translated anew each round
        // in case the dialog has moved.
        const wxPoint centre = button.ClientToScreen(wxPoint(60, 20));
        x.Click(centre.x, centre.y);
        x.Ask(id);
        ASSERT_TRUE(UiSteps::WaitFor([&] { return x.Answered(); }, "the answer"));
        EXPECT_EQ(round, clicks) << "the answer came before the click was handled";
    }
}

}  // namespace
