#include "XInput.h"

#include <spawn.h>
#include <sys/wait.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace {

// A window may go while a test looks at it. Xlib's default answer to that
// error ends the process; errors on our own connections are ignored instead
// (each call checks its result), the toolkit's are left to the toolkit.
std::mutex g_ownMutex;
std::set<Display*> g_own;
XErrorHandler g_previous = nullptr;

int OnXError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(g_ownMutex);
        if (g_own.count(display))
            return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

Display* OpenOwnDisplay()
{
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] { g_previous = XSetErrorHandler(OnXError); });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw XInput::Failure("no X display for test input");
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own.insert(display);
    return display;
}

// How deep below the root a window manager's frames put the client windows.
constexpr int kFrameDepth = 3;

}  // namespace

bool XInput::Place::operator==(const Place& other) const
{
    return x == other.x && y == other.y && width == other.width && height == other.height;
}

XInput::XInput() : m_display(OpenOwnDisplay()) {}

XInput::~XInput()
{
    XCloseDisplay(m_display);
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own.erase(m_display);
}

void XInput::Sync()
{
    XSync(m_display, False);
}

void XInput::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    Sync();
}

void XInput::Press(int button)
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), True, CurrentTime);
    Sync();
}

void XInput::Release(int button)
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), False, CurrentTime);
    Sync();
}

void XInput::Click(int x, int y)
{
    MoveTo(x, y);
    Press();
    Release();
}

void XInput::Key(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        throw Failure("key " + std::to_string(keysym) + " is not in the keymap");
    const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    Sync();
}

void XInput::Key(const std::string& keysymName)
{
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym == NoSymbol)
        throw Failure("no key named " + keysymName);
    Key(keysym);
}

void XInput::Type(const std::string& text, int pauseMs)
{
    // Latin-1 keysyms equal their character codes.
    for (unsigned char c : text) {
        Key(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

void XInput::Focus(WindowId window)
{
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    Sync();
}

void XInput::Close(WindowId window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    Sync();
}

bool XInput::HasWmState(WindowId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_display, window, XInternAtom(m_display, "WM_STATE", False), 0, 0, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return type != None;
}

bool XInput::Managed()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                       XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return type != None;
}

// The client window (WM_STATE) in a window manager's frame; 0 if none.
XInput::WindowId XInput::ClientOf(WindowId window, int depth)
{
    if (HasWmState(window))
        return window;
    if (depth >= kFrameDepth)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    WindowId found = 0;
    if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = count; i > 0 && !found; --i)
            found = ClientOf(children[i - 1], depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

XInput::WindowId XInput::TopLevelAt(int x, int y)
{
    MoveTo(x, y);
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                  &mask);
    if (child == 0)
        throw Failure("no window at " + std::to_string(x) + "," + std::to_string(y));
    const WindowId client = ClientOf(child, 0);
    return client ? client : child;
}

std::vector<XInput::WindowId> XInput::TopLevels()
{
    const bool managed = Managed();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> windows;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // Under a window manager the ones it manages; on a bare display every
        // child of the root.
        const WindowId window = managed ? ClientOf(children[i], 0) : children[i];
        if (window != 0)
            windows.push_back(window);
    }
    if (children)
        XFree(children);
    return windows;
}

XInput::WindowId XInput::TransientFor(WindowId window)
{
    Window owner = 0;
    return XGetTransientForHint(m_display, window, &owner) ? owner : 0;
}

std::vector<XInput::WindowId> XInput::ClientStacking()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<WindowId> windows;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                           XInternAtom(m_display, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success
        && type == XA_WINDOW && format == 32 && data)
        windows.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data)
        XFree(data);
    return windows;
}

bool XInput::KeptAbove(WindowId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
    bool kept = false;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success
        && type == XA_ATOM && format == 32 && data) {
        const auto* states = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            kept = kept || states[i] == above;
    }
    if (data)
        XFree(data);
    return kept;
}

std::string XInput::Title(WindowId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(m_display, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    std::string title;
    if (status == Success && data != nullptr && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (!title.empty())
        return title;
    XTextProperty name{};
    if (!XGetWMName(m_display, window, &name))
        return title;
    char** list = nullptr;
    int items = 0;
    if (Xutf8TextPropertyToTextList(m_display, &name, &list, &items) >= Success && items > 0)
        title = list[0];
    if (list)
        XFreeStringList(list);
    XFree(name.value);
    return title;
}

XInput::Place XInput::PlaceOf(WindowId window)
{
    XWindowAttributes attributes;
    Window child = 0;
    Place place;
    if (!XGetWindowAttributes(m_display, window, &attributes) ||
        !XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &place.x, &place.y, &child))
        throw Failure("window " + std::to_string(window) + " is gone");
    place.width = attributes.width;
    place.height = attributes.height;
    return place;
}

bool XInput::HoldsStill(WindowId window)
{
    const Place now = PlaceOf(window);
    auto& [last, looks] = m_looks[window];
    looks = now == last ? looks + 1 : 0;
    last = now;
    return looks >= kStillLooks;
}

void XInput::ForgetPlace(WindowId window)
{
    m_looks.erase(window);
}

bool XInput::Screenshot(const std::string& path)
{
    const char* argv[] = {"import", "-window", "root", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
