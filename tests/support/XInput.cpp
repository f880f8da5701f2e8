/*
 * Drives the X display over a private connection: it fakes pointer and key input through XTest,
 * reads windows from the server, and works out when a window has settled or an application has
 * caught up. Input methods end in Sync, so the server has taken the input on return, though the
 * application may not have handled it yet. For that there are two state machines, HoldsStill for a
 * window's geometry and Ask with Answered for pending input. Both send stamped pings and depend on
 * Pump, which drains the event queue and updates the watches, the probe flag and the stage. They
 * advance when the caller calls again, so they have to be polled.
 */
#include "XInput.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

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
        // Held for the lookup alone, so the toolkit's handler below runs without our lock.
        std::lock_guard<std::mutex> lock(g_ownMutex);
        if (g_own.count(display))
            return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

Display* OpenOwnDisplay()
{
    static std::once_flag handlerSet;
    // The handler is process-wide and must be installed once: a second XSetErrorHandler would hand
    // back OnXError itself as the previous one, and a foreign error would then recurse without
    // end.
    std::call_once(handlerSet, [] { g_previous = XSetErrorHandler(OnXError); });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw XInput::Failure("no X display for test input");
    std::lock_guard<std::mutex> lock(g_ownMutex);
    // Registered before the constructor sends its first request, so errors on this connection are
    // recognised as ours from the start.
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

XInput::XInput() : m_display(OpenOwnDisplay())
{
    // The applications answer pings on the root window, GTK to those who
    // watch its children, Qt to those who watch the root itself.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask | StructureNotifyMask);
}

XInput::~XInput()
{
    if (m_probe != 0)
        XDestroyWindow(m_display, m_probe);
    XCloseDisplay(m_display);
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own.erase(m_display);
}

void XInput::Sync()
{
    // False keeps the events that arrive during the round trip in the queue. Passing True would
    // discard ping answers and change notices before Pump could read them.
    XSync(m_display, False);
}

void XInput::MoveTo(int x, int y)
{
    // Screen -1 means the screen the pointer is on. The last argument of the XTest calls is a
    // delay in milliseconds, and CurrentTime is 0, so the event happens at once.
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
    // A keysym that is not the key's unshifted symbol is taken to need Shift. With a usual keymap
    // 'A' (65) finds the key whose first symbol is 'a' (97); the two differ, so Shift goes down
    // around the press.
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
    std::vector<KeyCode> held;
    size_t start = 0;
    // Splits at each plus sign, starting one past the beginning of a name so that no name is
    // empty. "Control_L+a" has its plus at 9: "Control_L" goes into held, start becomes 10, no
    // further plus is found, and "a" is left as the last key.
    for (size_t plus = keysymName.find('+', 1); plus != std::string::npos; plus = keysymName.find('+', start + 1)) {
        const std::string name = keysymName.substr(start, plus - start);
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name.c_str()));
        if (code == 0)
            throw Failure("no key named " + name);
        held.push_back(code);
        start = plus + 1;
    }
    const std::string last = keysymName.substr(start);
    const KeySym keysym = XStringToKeysym(last.c_str());
    // Checked before the held keys go down, so a last name that Xlib does not know throws without
    // leaving a modifier pressed.
    if (keysym == NoSymbol)
        throw Failure("no key named " + last);
    for (const KeyCode code : held)
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    Key(keysym);
    // Released in the opposite order to the presses, as fingers would leave a chord.
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
    Sync();
}

void XInput::Type(const std::string& text)
{
    // Latin-1 keysyms equal their character codes.
    for (unsigned char c : text)
        Key(c);
}

void XInput::Focus(WindowId window)
{
    // The server refuses the focus for a window that is not viewable. That error is ignored on
    // this connection, so a caller learns the outcome from FocusedTopLevel and not from here.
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
    // With an empty event mask the server delivers the message to the client that created the
    // window. It is a request: the application may still ask the user or stay open, so the window
    // can outlive this call.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    Sync();
}

bool XInput::HasWmState(WindowId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks for no data, just whether the property exists: its type comes back as
    // None when it does not. A window that is gone also leaves the type at None and so counts as
    // having no state.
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
    // The window itself is tested before its children, so a client that was not reparented is
    // found at depth 0. With a limit of 3, windows down to three levels below the starting one are
    // tested.
    if (HasWmState(window))
        return window;
    if (depth >= kFrameDepth)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    WindowId found = 0;
    if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
        // XQueryTree lists children bottom first, so counting down looks at the topmost child
        // first and stops at the first client found.
        for (unsigned int i = count; i > 0 && !found; --i)
            found = ClientOf(children[i - 1], depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

XInput::WindowId XInput::TopLevelAt(int x, int y)
{
    // The pointer really moves here, because XQueryPointer reports the child of the root under the
    // pointer and takes no coordinates. The application may therefore see enter and motion events
    // from what looks like a query.
    MoveTo(x, y);
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                  &mask);
    if (child == 0)
        throw Failure("no window at " + std::to_string(x) + "," + std::to_string(y));
    const WindowId client = ClientOf(child, 0);
    // A window without WM_STATE, such as a popup that bypasses the manager or a window on a bare
    // display, is returned as it is.
    return client ? client : child;
}

XInput::WindowId XInput::FocusedTopLevel()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const Window rootWindow = DefaultRootWindow(m_display);
    if (focus == None || focus == PointerRoot || focus == rootWindow)
        return 0;
    // Up to the child of the root: the window itself, or a manager's frame.
    Window window = focus;
    // The focus may sit on an inner window of the toolkit, so the walk goes upwards. It ends at
    // the first window with WM_STATE, or at the child of the root, which is left to the lines
    // after the loop.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        if (HasWmState(window))
            return window;
        window = parent;
    }
    // Under a manager, a child of the root without a client inside gives 0, for instance a helper
    // window of the manager holding the focus. On a bare display that child is the top-level
    // window itself.
    const WindowId client = Managed() ? ClientOf(window, 0) : window;
    return client;
}

XInput::WindowId XInput::ActiveWindow()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    WindowId active = 0;
    // Xlib hands back format 32 data as an array of longs, even where a long has 64 bits, which is
    // why the value is read as unsigned long. A manager that reports no active window stores 0,
    // which passes through as the result.
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), AtomNamed("_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return active;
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
        // A window can vanish between the listing and this call; the call then fails and the
        // window is skipped. IsViewable also requires the ancestors to be mapped.
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // Under a window manager the ones it manages; on a bare display every
        // child of the root.
        const WindowId window = managed ? ClientOf(children[i], 0) : children[i];
        if (window == 0)
            continue;
        // A client its application has hidden stays in the manager's frame,
        // and the frame on screen, until the manager has caught up: such a
        // window is on its way out, not shown.
        if (window != children[i]
            && (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable))
            continue;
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

bool XInput::IsManaged(WindowId window)
{
    const std::vector<WindowId> stacking = ClientStacking();
    return std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

bool XInput::KeptAbove(WindowId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
    bool kept = false;
    // A window without the property, or one that is gone, comes back with another type and counts
    // as not kept above.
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
    // A negative result is an error, while a positive one counts characters that could not be
    // converted; the text is still usable then, hence the comparison with >=.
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
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own corner (0, 0) is translated to the root instead. Either call fails if the window goes in
    // between.
    if (!XGetWindowAttributes(m_display, window, &attributes) ||
        !XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &place.x, &place.y, &child))
        throw Failure("window " + std::to_string(window) + " is gone");
    place.width = attributes.width;
    place.height = attributes.height;
    return place;
}

std::vector<bool> XInput::DarkColumns(WindowId window, const Place& area)
{
    // Darker than this on a scale to 255: glyphs and the text cursor, not
    // the field, its frame or the focus ring around it.
    constexpr unsigned kDark = 100;
    XImage* image = XGetImage(m_display, window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        throw Failure("the area of window " + std::to_string(window) + " cannot be read");
    // The intensity of one channel of a pixel, 0 to 255.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return 0UL;
        while ((mask & 1) == 0) {
            mask >>= 1;
            pixel >>= 1;
        }
        return (pixel & mask) * 255 / mask;
    };
    std::vector<bool> dark(static_cast<size_t>(area.width), false);
    for (int x = 0; x < area.width; ++x) {
        for (int y = 0; y < area.height && !dark[static_cast<size_t>(x)]; ++y) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The weights add up to 1000, so the result stays within 0 to 255. Colour counts
            // through its brightness: pure red gives 299 * 255 / 1000 = 76 and is dark, pure green
            // gives 149 and is not.
            const unsigned long light = (299 * channel(pixel, image->red_mask) + 587 * channel(pixel, image->green_mask)
                                         + 114 * channel(pixel, image->blue_mask)) / 1000;
            dark[static_cast<size_t>(x)] = light < kDark;
        }
    }
    XDestroyImage(image);
    return dark;
}

Atom XInput::AtomNamed(const char* name)
{
    return XInternAtom(m_display, name, False);
}

void XInput::Pump()
{
    const Atom protocols = AtomNamed("WM_PROTOCOLS");
    const Atom ping = AtomNamed("_NET_WM_PING");
    const Atom extents = AtomNamed("_NET_FRAME_EXTENTS");
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        WindowId changed = 0;
        switch (event.type) {
        case ConfigureNotify: changed = event.xconfigure.window; break;
        case MapNotify: changed = event.xmap.window; break;
        case UnmapNotify: changed = event.xunmap.window; break;
        case ReparentNotify: changed = event.xreparent.window; break;
        // A destroyed window will answer no ping, so a question about it ends here at once instead
        // of running into the time limit.
        case DestroyNotify:
            changed = event.xdestroywindow.window;
            if (changed == m_asked && m_stage == Stage::Application)
                m_stage = Stage::Done;
            break;
        case PropertyNotify:
            // AskWindowManager deletes this property before asking, and that deletion is notified
            // as well. Testing for PropertyNewValue keeps our own deletion from passing as the
            // manager's answer.
            if (event.xproperty.window == m_probe && event.xproperty.atom == extents
                && event.xproperty.state == PropertyNewValue)
                m_probeAnswered = true;
            break;
        case ClientMessage:
            if (event.xclient.message_type == protocols && event.xclient.format == 32
                && static_cast<Atom>(event.xclient.data.l[0]) == ping) {
                const long stamp = event.xclient.data.l[1];
                // Stamps are never reused, so a late answer to an earlier question does not match.
                // With two pings, the first answer takes m_pingsLeft from 2 to 1 and sends another
                // ping; the second takes it to 0 and ends the question.
                if (stamp == m_askPing && m_stage == Stage::Application) {
                    // The second ping is handled only after the toolkit's
                    // idle work that the input before the first caused
                    // (buttons enabled, layouts): the loop ran idle between.
                    if (--m_pingsLeft > 0)
                        m_askPing = Ping(m_asked);
                    else
                        m_stage = Stage::Done;
                }
                for (auto& [id, watch] : m_watches) {
                    if (watch.ping != stamp)
                        continue;
                    watch.ping = 0;
                    // Events are read in the order they arrived, so a change queued ahead of this
                    // answer has already set the flag and resets the count to 0.
                    watch.quietRounds = watch.changed ? 0 : watch.quietRounds + 1;
                    watch.changed = false;
                }
            }
            break;
        default: break;
        }
        if (changed == 0)
            continue;
        const auto found = m_watches.find(changed);
        if (found != m_watches.end()) {
            found->second.changed = true;
            found->second.lastChange = Clock::now();
        }
    }
}

long XInput::Ping(WindowId window)
{
    const long stamp = ++m_lastStamp;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = AtomNamed("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(AtomNamed("_NET_WM_PING"));
    event.xclient.data.l[1] = stamp;
    // The application sends the message back to the root window with its contents kept, so the
    // stamp in l[1] is what Pump recognises the answer by. The window in l[2] is part of the ping
    // protocol.
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
    return stamp;
}

void XInput::SendPing(WindowId window, Watch& watch)
{
    // What happened before the ping is charged to no round.
    Sync();
    Pump();
    if (watch.changed)
        watch.quietRounds = 0;
    watch.changed = false;
    watch.ping = Ping(window);
    watch.pingSent = Clock::now();
}

bool XInput::HoldsStill(WindowId window)
{
    Pump();
    // Comes before the watch is created, so a window that is gone throws Failure and leaves no new
    // entry behind.
    const Place now = PlaceOf(window);
    auto found = m_watches.find(window);
    if (found == m_watches.end()) {
        Watch& watch = m_watches[window];
        // The root reports changes of its direct children, and a client inside a frame is no
        // longer one, so the window is watched itself too. Event selections are kept per
        // connection, so the application's own stays untouched.
        XSelectInput(m_display, window, StructureNotifyMask);
        watch.place = now;
        watch.lastChange = Clock::now();
        SendPing(window, watch);
        return false;
    }
    Watch& watch = found->second;
    // Compared on each call because moving a frame shifts the client on the screen without
    // changing its position inside its parent.
    if (!(now == watch.place)) {
        watch.place = now;
        watch.changed = true;
        watch.lastChange = Clock::now();
    }
    if (!watch.answers)
        return !watch.changed && Clock::now() - watch.lastChange >= std::chrono::milliseconds(kQuietMs);
    if (watch.ping != 0) {
        if (Clock::now() - watch.pingSent >= std::chrono::milliseconds(kPingPatienceMs)) {
            watch.answers = false;
            watch.changed = false;
        }
        return false;
    }
    // The toolkit lays a window out on its frame clock, a frame after it
    // asked: the pings alone can come back before that.
    if (!watch.changed && watch.quietRounds >= 2
        && Clock::now() - watch.lastChange >= std::chrono::milliseconds(kQuietMs))
        return true;
    SendPing(window, watch);
    return false;
}

void XInput::ForgetPlace(WindowId window)
{
    // A ping still in flight then matches no watch and is dropped. The next HoldsStill starts from
    // nothing, and also gives an application that was taken for a silent one another chance.
    m_watches.erase(window);
}

void XInput::AskWindowManager()
{
    if (m_probe == 0) {
        // Created once and never mapped. The manager answers by setting the extents property on
        // it, which Pump sees as a PropertyNotify.
        m_probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_display, m_probe, PropertyChangeMask);
    }
    const Atom extents = AtomNamed("_NET_FRAME_EXTENTS");
    XDeleteProperty(m_display, m_probe, extents);
    m_probeAnswered = false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_probe;
    event.xclient.message_type = AtomNamed("_NET_REQUEST_FRAME_EXTENTS");
    event.xclient.format = 32;
    // The request goes to the root with these masks so that it reaches the manager, which is the
    // client that selected them there.
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(m_display);
}

void XInput::Ask(WindowId window)
{
    Sync();
    Pump();
    m_asked = window;
    m_pingsLeft = kAnswerPings;
    m_stageSince = Clock::now();
    // A window manager that grabs the pointer holds a click back until it has
    // seen it: a ping sent at once could reach the application before it.
    if (m_wmAnswers && Managed()) {
        AskWindowManager();
        m_stage = Stage::WindowManager;
        return;
    }
    m_askPing = Ping(window);
    m_stage = Stage::Application;
}

bool XInput::Answered()
{
    Pump();
    const auto waited = Clock::now() - m_stageSince;
    // The limit applies to a stage, and both application pings share one. Reaching the end by
    // silence thus takes about 250 ms for the manager and 250 ms for the application, provided the
    // caller keeps polling.
    const bool patienceOut = waited >= std::chrono::milliseconds(kAnswerPatienceMs);
    if (m_stage == Stage::WindowManager && (m_probeAnswered || patienceOut)) {
        // A manager that never answers is asked no more; one that answered
        // before was only slow this time.
        if (m_probeAnswered)
            m_wmAnsweredOnce = true;
        else if (!m_wmAnsweredOnce)
            m_wmAnswers = false;
        m_stageSince = Clock::now();
        m_askPing = Ping(m_asked);
        m_stage = Stage::Application;
        return false;
    }
    if (m_stage == Stage::Application) {
        XWindowAttributes attributes;
        // A window that went or was hidden (the click closed it) has nothing
        // left to show; its application may have left its event loop.
        if (patienceOut || !XGetWindowAttributes(m_display, m_asked, &attributes)
            || attributes.map_state != IsViewable)
            m_stage = Stage::Done;
    }
    // True does not tell an answer from giving up, or from a window that closed. Before the first
    // Ask the stage is Idle, so nothing is pending and the result is true as well.
    return m_stage == Stage::Done || m_stage == Stage::Idle;
}

void XInput::WaitAnswered(WindowId window)
{
    Ask(window);
    // Waits in slices of 20 ms so that the time limits are looked at even when no event arrives.
    // This loop runs no toolkit events: on the thread that serves the window, the application
    // could not answer and the wait would last until the limit.
    while (!Answered())
        WaitEvents(20);
}

void XInput::WaitEvents(int ms)
{
    XFlush(m_display);
    // Events that Xlib has already read into its queue no longer make the socket readable, so poll
    // would sleep although there is work to do.
    if (XPending(m_display) > 0)
        return;
    pollfd descriptor = {ConnectionNumber(m_display), POLLIN, 0};
    poll(&descriptor, 1, ms);
}

bool XInput::Screenshot(const std::string& path)
{
    const char* argv[] = {"import", "-window", "root", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    // Blocks until the program has ended. A run killed by a signal or ending with a nonzero code
    // counts as failed.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
