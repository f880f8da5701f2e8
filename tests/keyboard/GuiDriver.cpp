#include "GuiDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

namespace {

constexpr auto kSettle = std::chrono::milliseconds(5);
constexpr int kQuietRounds = 4;
constexpr int kMaxRounds = 400;
constexpr int kPollMilliseconds = 10;
// Looks at which a window's place must not have changed before it takes input:
// a window manager (and the dialogs themselves) may move it after it maps.
constexpr int kStillLooks = 3;
// A step not ready after this long never will be: the test fails instead of
// waiting for the test runner's timeout with a dialog open.
constexpr auto kStepPatience = std::chrono::seconds(60);

Window XWindowOf(wxTopLevelWindow& window)
{
    GdkWindow* gdk = gtk_widget_get_window(window.GetHandle());
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

}  // namespace

GuiDriver::GuiDriver() : display_(XOpenDisplay(nullptr)), poller_(*this) {}

GuiDriver::~GuiDriver()
{
    if (display_)
        XCloseDisplay(display_);
}

void GuiDriver::RunWhen(std::function<bool()> ready, std::function<void()> step)
{
    ++queuedSteps_;
    const auto deadline = std::chrono::steady_clock::now() + kStepPatience;
    Queue([this, ready, step, deadline]() {
        if (!ready()) {
            if (std::chrono::steady_clock::now() < deadline)
                return false;
            ADD_FAILURE() << "a step was not ready after " << kStepPatience.count() << " s";
            --queuedSteps_;
            EndModalDialogs();
            return true;
        }
        --queuedSteps_;
        step();
        return true;
    });
}

void GuiDriver::EndModalDialogs()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal())
            dialog->EndModal(kLeftOpen);
    }
}

void GuiDriver::Queue(std::function<bool()> attempt)
{
    attempts_.push_back(std::move(attempt));
    // A running step's own input must not be interrupted by polling; Poll
    // starts the timer again when the step is over.
    if (!stepRunning_ && !poller_.IsRunning())
        poller_.Start(kPollMilliseconds);
}

void GuiDriver::Poll()
{
    if (stepRunning_)
        return;
    // A list: steps may queue more while they run without moving this one.
    poller_.Stop();
    for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
        stepRunning_ = true;
        const bool done = (*it)();
        stepRunning_ = false;
        if (done) {
            attempts_.erase(it);
            break;
        }
    }
    if (!attempts_.empty())
        poller_.Start(kPollMilliseconds);
}

int GuiDriver::RunModal(wxDialog& dialog, std::function<void()> step)
{
    RunWhen([&dialog]() { return OnScreen(dialog); }, step);
    // Once every step has run, end a dialog the steps left open.
    Queue([this, &dialog]() {
        if (queuedSteps_ > 0)
            return false;
        Pump();
        if (dialog.IsModal())
            dialog.EndModal(kLeftOpen);
        return true;
    });
    return dialog.ShowModal();
}

bool GuiDriver::OnScreen(wxTopLevelWindow& window)
{
    if (!window.IsShown() || !window.GetHandle())
        return false;
    GdkWindow* gdk = gtk_widget_get_window(window.GetHandle());
    if (!gdk || !gdk_window_is_viewable(gdk))
        return false;
    // Under a window manager a resize is a request the manager answers
    // later: the window is ready once the server has the size asked for.
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &width, &height, &border, &depth);
    if (wxSize(static_cast<int>(width), static_cast<int>(height)) != window.GetClientSize())
        return false;
    return HoldsStill(window);
}

bool GuiDriver::HoldsStill(wxTopLevelWindow& window)
{
    struct Place {
        wxPoint origin;
        int looks = 0;
    };
    static std::map<const wxTopLevelWindow*, Place> places;
    const wxPoint origin = window.ClientToScreen(wxPoint(0, 0));
    Place& place = places[&window];
    place.looks = origin == place.origin ? place.looks + 1 : 0;
    place.origin = origin;
    return place.looks >= kStillLooks;
}

void GuiDriver::MoveTo(wxWindow& window, wxPoint client)
{
    const wxPoint screen = window.ClientToScreen(client);
    XTestFakeMotionEvent(display_, -1, screen.x, screen.y, CurrentTime);
    Flush(true);
}

void GuiDriver::Button(bool down)
{
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
}

void GuiDriver::Flush(bool wait)
{
    XSync(display_, False);
    if (wait)
        Pump();
}

void GuiDriver::Click(wxWindow& window, wxPoint client)
{
    MoveTo(window, client);
    Button(true);
    Flush(true);
    Button(false);
    Flush(true);
}

void GuiDriver::ClickNoWait(wxWindow& window, wxPoint client)
{
    MoveTo(window, client);
    Button(true);
    Button(false);
    Flush(false);
}

void GuiDriver::Press(wxWindow& window, wxPoint client)
{
    MoveTo(window, client);
    Button(true);
    Flush(true);
}

void GuiDriver::Release()
{
    Button(false);
    Flush(true);
}

void GuiDriver::ClickControl(wxWindow& control)
{
    const wxSize size = control.GetSize();
    Click(control, wxPoint(size.x / 2, size.y / 2));
}

void GuiDriver::ClickControlNoWait(wxWindow& control)
{
    const wxSize size = control.GetSize();
    ClickNoWait(control, wxPoint(size.x / 2, size.y / 2));
}

void GuiDriver::Key(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    Flush(true);
}

void GuiDriver::Type(const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (char c : text) {
        const KeySym sym = static_cast<unsigned char>(c);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
        if (shifted)
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    Flush(true);
}

void GuiDriver::Focus(wxTopLevelWindow& window)
{
    XSetInputFocus(display_, XWindowOf(window), RevertToParent, CurrentTime);
    Flush(true);
}

void GuiDriver::CloseBox(wxTopLevelWindow& window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = XWindowOf(window);
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, event.xclient.window, False, NoEventMask, &event);
    Flush(true);
}

void GuiDriver::Pump()
{
    // Everything but idle processing, so that queued steps do not run here.
    constexpr long kCategories = wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT |
                                 wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_SOCKET |
                                 wxEVT_CATEGORY_UNKNOWN;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop)
        return;
    // Until the toolkit has found nothing to do a few times in a row: the
    // server has sent everything our input caused by the time XSync returns.
    int quietRounds = 0;
    for (int round = 0; round < kMaxRounds && quietRounds < kQuietRounds; ++round) {
        XSync(display_, False);
        const bool busy = loop->Pending();
        loop->YieldFor(kCategories);
        quietRounds = busy ? 0 : quietRounds + 1;
        std::this_thread::sleep_for(kSettle);
    }
}

void GuiDriver::Screenshot(const std::string& path)
{
    const std::string command = "import -window root '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "screenshot failed: %s\n", path.c_str());
}
