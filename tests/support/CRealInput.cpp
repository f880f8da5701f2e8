#include "CRealInput.h"

#include <stdexcept>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <wx/window.h>

CRealInput::CRealInput() : m_display(XOpenDisplay(nullptr))
{
    if (m_display == nullptr)
        throw std::runtime_error("no X display for test input");
}

CRealInput::~CRealInput()
{
    XCloseDisplay(m_display);
}

void CRealInput::Flush()
{
    XSync(m_display, False);
}

void CRealInput::MoveTo(wxPoint screen)
{
    XTestFakeMotionEvent(m_display, -1, screen.x, screen.y, CurrentTime);
    Flush();
}

void CRealInput::Press(int button)
{
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    Flush();
}

void CRealInput::Release(int button)
{
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    Flush();
}

void CRealInput::Click(wxPoint screen)
{
    MoveTo(screen);
    Press();
    Release();
}

void CRealInput::ClickAt(const wxWindow& window, wxPoint client)
{
    Click(window.ClientToScreen(client));
}

void CRealInput::ClickCentre(const wxWindow& window)
{
    const wxSize size = window.GetSize();
    Click(window.GetScreenPosition() + wxPoint(size.x / 2, size.y / 2));
}

void CRealInput::TypeKeysym(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        throw std::runtime_error("key not in the keymap");
    const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    Flush();
}

void CRealInput::Type(const std::string& text)
{
    // Latin-1 keysyms equal their character codes.
    for (unsigned char c : text)
        TypeKeysym(c);
}

void CRealInput::Key(const char* keysymName)
{
    const KeySym keysym = XStringToKeysym(keysymName);
    if (keysym == NoSymbol)
        throw std::runtime_error("unknown keysym");
    TypeKeysym(keysym);
}

namespace {

bool HasWmState(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 0, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return type != None;
}

// The application's window inside a window manager's frame (the frame is
// what lies under the pointer then), or the window itself on a bare display.
Window ClientWindow(Display* display, Window window, int depth = 0)
{
    if (HasWmState(display, window) || depth > 3)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = count; i > 0 && !found; --i) {
            const Window client = ClientWindow(display, children[i - 1], depth + 1);
            if (HasWmState(display, client))
                found = client;
        }
    }
    if (children)
        XFree(children);
    return found ? found : window;
}

}  // namespace

void CRealInput::CloseWindowAt(wxPoint screen)
{
    MoveTo(screen);
    const Window root = DefaultRootWindow(m_display);
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    if (child == 0)
        throw std::runtime_error("no window at that point");
    child = ClientWindow(m_display, child);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = child;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, child, False, NoEventMask, &event);
    Flush();
}
