/*
 * Plays the person at the screen: finds top-level windows, waits for them, clicks, types and takes
 * screenshots. Window ids are handed out as decimal strings and turned back into numbers for the
 * calls on m_x. The waits look, sleep briefly in WaitEvents and look again until a deadline, then
 * throw Failure, except WaitMarks, which returns what it last saw. ClickAt stores its window in
 * m_clicked, and Type and Key hold their keys back until that window has the focus, so a script
 * clicks before it types.
 */
#include "tests/e2e/XUser.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Looks at a window until it holds still; one that keeps moving this long
// fails the script.
constexpr auto kSettlePatience = std::chrono::seconds(10);
// The longest a wait sleeps between two looks when no X event wakes it.
constexpr int kLookMs = 20;
// How long a clicked window may take to get the keyboard focus.
constexpr auto kFocusPatience = std::chrono::seconds(5);

}  // namespace

void XUser::Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<std::string> XUser::Titled(const std::string& title)
{
    std::vector<std::string> windows;
    for (const XInput::WindowId id : m_x.TopLevels())
        if (m_x.Title(id) == title)
            windows.push_back(std::to_string(id));
    return windows;
}

std::set<std::string> XUser::VisibleWindows()
{
    std::set<std::string> windows;
    for (const XInput::WindowId id : m_x.TopLevels())
        windows.insert(std::to_string(id));
    return windows;
}

XUser::Window XUser::Geometry(const std::string& id)
{
    const XInput::WindowId xid = std::stoul(id);
    const XInput::Place place = m_x.PlaceOf(xid);
    Window window;
    window.id = id;
    window.title = m_x.Title(xid);
    window.x = place.x;
    window.y = place.y;
    window.width = place.width;
    window.height = place.height;
    return window;
}

XUser::Window XUser::Settled(const std::string& id)
{
    // This deadline is separate from the caller's: a WaitWindow that finds its window at the last
    // moment can still spend another ten seconds here.
    const auto end = Clock::now() + kSettlePatience;
    m_x.ForgetPlace(std::stoul(id));
    while (!m_x.HoldsStill(std::stoul(id))) {
        if (Clock::now() >= end)
            throw Failure("window " + id + " did not hold still");
        m_x.WaitEvents(kLookMs);
    }
    return Geometry(id);
}

XUser::Window XUser::WaitWindow(const std::string& title, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The look comes before the test of the clock, so even a timeout of 0 looks once.
    do {
        const auto ids = Titled(title);
        // If several windows share the title, the last one in TopLevels order is taken.
        if (!ids.empty())
            return Settled(ids.back());
        m_x.WaitEvents(kLookMs);
    } while (Clock::now() < end);
    throw Failure("no window titled \"" + title + "\" appeared");
}

XUser::Window XUser::WaitNewWindow(const std::set<std::string>& known, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // With several unknown windows the first in string order wins, not the newest: "100" sorts
        // before "99".
        for (const auto& id : VisibleWindows())
            if (!known.count(id))
                return Settled(id);
        m_x.WaitEvents(kLookMs);
    } while (Clock::now() < end);
    throw Failure("no new window appeared");
}

bool XUser::IsShown(const std::string& title)
{
    return !Titled(title).empty();
}

void XUser::WaitClosed(const Window& window, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (!VisibleWindows().count(window.id))
            return;
        m_x.WaitEvents(kLookMs);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" stayed open");
}

XUser::Window XUser::WaitSize(const Window& window, int width, int height, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Kept outside the loop so that the failure message can give the last size seen.
    Window now = window;
    do {
        now = Geometry(window.id);
        // The right size alone is not enough, since the window may still be moving; Settled waits
        // and returns the final place.
        if (now.width == width && now.height == height)
            return Settled(window.id);
        m_x.WaitEvents(kLookMs);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" is " + std::to_string(now.width) + "x" +
                  std::to_string(now.height) + ", not " + std::to_string(width) + "x" + std::to_string(height));
}

XUser::UnmapWatch::UnmapWatch(const Window& window)
    : m_display(XOpenDisplay(nullptr)), m_window(std::stoul(window.id))
{
    if (!m_display)
        throw Failure("cannot open the display");
    XSelectInput(static_cast<Display*>(m_display), m_window, StructureNotifyMask);
    // Makes sure the server has the event selection before the constructor returns, so that an
    // unmap right afterwards is not missed.
    XSync(static_cast<Display*>(m_display), False);
}

XUser::UnmapWatch::~UnmapWatch()
{
    XCloseDisplay(static_cast<Display*>(m_display));
}

// XSync brings in what the server has already sent, and the loop drains the queue without
// blocking. The count adds up over the watch's life and is never reset.
int XUser::UnmapWatch::Unmaps()
{
    auto* display = static_cast<Display*>(m_display);
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == UnmapNotify || event.type == DestroyNotify)
            ++m_unmaps;
    }
    return m_unmaps;
}

// Unlike WaitClosed this relies on events, so it also notices a window that was hidden and shown
// again between two looks. The watch must exist before the action that closes the window.
void XUser::WaitUnmapped(UnmapWatch& watch, const Window& window, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (watch.Unmaps() > 0)
            return;
        m_x.WaitEvents(kLookMs);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" stayed open");
}

void XUser::ClickAt(const Window& window, int x, int y)
{
    // Where the window is now, as a person aims at what they see.
    const XInput::WindowId id = std::stoul(window.id);
    const XInput::Place place = m_x.PlaceOf(id);
    m_clicked = id;
    // x and y count from the window's corner: with the window at (100, 50), a click at (255, 322)
    // lands on (355, 372).
    m_x.MoveTo(place.x + x, place.y + y);
    m_x.Press();
    m_x.Release();
    m_x.WaitAnswered(id);
}

void XUser::Type(const std::string& text)
{
    WaitFocus();
    m_x.Type(text);
    AnswerFocused();
}

void XUser::Key(const std::string& keysym)
{
    WaitFocus();
    m_x.Key(keysym);
    AnswerFocused();
}

void XUser::WaitFocus()
{
    // On a bare display nobody hands the focus out later: the keys go where
    // the server has it now.
    if (m_clicked == 0 || !m_x.Managed())
        return;
    const auto end = Clock::now() + kFocusPatience;
    for (;;) {
        const auto shown = m_x.TopLevels();
        // The clicked window has closed, so it can no longer get the focus, and the keys go to
        // whichever window has it.
        if (std::find(shown.begin(), shown.end(), m_clicked) == shown.end())
            return;
        // Both the server's focus and the active window must agree before keys are sent.
        if (m_x.FocusedTopLevel() == m_clicked && m_x.ActiveWindow() == m_clicked)
            return;
        if (Clock::now() >= end)
            throw Failure("window \"" + m_x.Title(m_clicked) + "\" did not get the keyboard focus");
        m_x.WaitEvents(kLookMs);
    }
}

int XUser::Marks(const Window& window, int x, int y, int width, int height)
{
    const std::vector<bool> dark = m_x.DarkColumns(std::stoul(window.id), {x, y, width, height});
    int marks = 0;
    int run = 0;
    // Runs one step past the last column so that a run touching the right edge is counted too.
    // Only runs of three or more dark columns make a mark: dark columns 2 to 5 and 9 to 10 give
    // one.
    for (size_t column = 0; column <= dark.size(); ++column) {
        if (column < dark.size() && dark[column]) {
            ++run;
            continue;
        }
        if (run >= 3)
            ++marks;
        run = 0;
    }
    return marks;
}

int XUser::WaitMarks(const Window& window, int x, int y, int width, int height, int count, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int marks = Marks(window, x, y, width, height);
        // Returns the last count even when time is up, so the caller must compare it with what it
        // expected.
        if (marks == count || Clock::now() >= end)
            return marks;
        m_x.WaitEvents(kLookMs);
    }
}

void XUser::AnswerFocused()
{
    // No window may have the focus, for instance when the key just closed it; then there is
    // nothing to wait for.
    if (const XInput::WindowId focused = m_x.FocusedTopLevel())
        m_x.WaitAnswered(focused);
}

void XUser::Close(const Window& window)
{
    const XInput::WindowId id = std::stoul(window.id);
    // Only asks the window to close; a script that needs it gone calls WaitClosed next.
    m_x.Close(id);
    m_x.WaitAnswered(id);
}

void XUser::CloseAll()
{
    for (const XInput::WindowId id : m_x.TopLevels()) {
        m_x.Close(id);
        m_x.WaitAnswered(id);
    }
}

std::string XUser::Screenshot(const std::string& name)
{
    const char* folder = std::getenv("QOMET_E2E_SHOTS");
    // Without the folder variable no picture is taken and the path is empty, which is not a
    // failure.
    if (!folder)
        return {};
    std::filesystem::create_directories(folder);
    const std::string path = std::string(folder) + "/" + name + ".png";
    if (!XInput::Screenshot(path))
        throw Failure("could not write the screenshot " + path);
    return path;
}
