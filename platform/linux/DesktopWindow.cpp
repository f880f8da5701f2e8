/*
 * Does with Xlib and GDK what GTK leaves open for a top-level window: finding its owner's window
 * and area, tying the two together, and placing and raising it. The static queries work on X
 * window ids, the other methods on the GtkWidget behind m_handle. The X window exists only once
 * the widget is realized, so Id and SetTransientFor have an effect only from then on; WhenRealized
 * gives the moment. Xlib calls on windows that may vanish run under an ErrorTrap.
 */
#include "platform/DesktopWindow.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

// Ancestors looked at before giving up on a window tree.
constexpr int kMaxDepth = 64;
// Where a kept place is stored on the toolkit's window; x is kept plus one,
// so that a place at 0 differs from none.
constexpr const char* kPlaceX = "qomet-place-x";
constexpr const char* kPlaceY = "qomet-place-y";

// Null also when GDK runs on another backend, such as Wayland; this is what makes Available false.
Display* XDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

GtkWidget* Widget(void* handle)
{
    return static_cast<GtkWidget*>(handle);
}

// Null until the widget is realized, and for a window that is not an X11 one.
GdkWindow* X11WindowOf(void* handle)
{
    GdkWindow* window = handle ? gtk_widget_get_window(Widget(handle)) : nullptr;
    return window && GDK_IS_X11_WINDOW(window) ? window : nullptr;
}

// X errors of a window that went away meanwhile are expected, not fatal.
class ErrorTrap {
public:
    // GDK keeps a stack of traps, so each push needs its pop; tying both to a scope covers the
    // early returns. The default display has to exist, which the callers check first.
    ErrorTrap() : m_display(gdk_display_get_default()) { gdk_x11_display_error_trap_push(m_display); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(m_display); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    GdkDisplay* m_display;
};

// A window manager puts WM_STATE on the client windows it manages. The read asks for zero bytes,
// since the type alone tells: it stays None when the property is missing.
bool IsManagedClient(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

using Action = std::function<void()>;

// GObject calls this when the handler is disconnected, at the latest with the widget's end. The
// Action is therefore owned by the signal connection and may run many times before.
void DeleteAction(gpointer action, GClosure*)
{
    delete static_cast<Action*>(action);
}

void RunOnRealize(GtkWidget*, gpointer action)
{
    (*static_cast<Action*>(action))();
}

gboolean RunOnMap(GtkWidget*, GdkEvent*, gpointer action)
{
    (*static_cast<Action*>(action))();
    // FALSE lets the event go on to the other handlers.
    return FALSE;
}

}  // namespace

bool DesktopWindow::Available()
{
    return XDisplay() != nullptr;
}

// Climbs from the window towards the root. Say window A lies in client B, B in the manager's frame
// F, and F in the root: A has no WM_STATE, B has it, so B is returned and not F. Without a manager
// the climb goes on to F, whose parent is the root.
unsigned long DesktopWindow::TopLevelOf(unsigned long window)
{
    Display* display = XDisplay();
    if (!display || !window)
        return 0;
    ErrorTrap trap;
    Window current = window;
    for (int depth = 0; depth < kMaxDepth && current; ++depth) {
        if (IsManagedClient(display, current))
            return current;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // The window is gone, so its ancestors can no longer be found.
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    // The tree is deeper than kMaxDepth, which counts as not found.
    return 0;
}

ScreenArea DesktopWindow::AreaOf(unsigned long window)
{
    Display* display = XDisplay();
    if (!display || !window)
        return {};
    ErrorTrap trap;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // This position is relative to the parent, which is often the manager's frame; only the size
    // is kept from here.
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    // Replaces x and y by the place of the window's own corner on the root. A borderless client at
    // (4, 28) in a borderless frame at (100, 100) comes out as (104, 128).
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

unsigned long DesktopWindow::Id() const
{
    GdkWindow* window = X11WindowOf(m_handle);
    return window ? GDK_WINDOW_XID(window) : 0;
}

void DesktopWindow::WhenRealized(std::function<void()> then)
{
    if (!m_handle || !XDisplay())
        return;
    // After the toolkit's own handler: the system's window exists then.
    g_signal_connect_data(Widget(m_handle), "realize", G_CALLBACK(RunOnRealize), new Action(std::move(then)),
                          DeleteAction, G_CONNECT_AFTER);
}

// Uses map-event, which arrives when the X server has mapped the window, and not the "map" signal,
// which only tells of the toolkit's request.
void DesktopWindow::WhenShown(std::function<void()> then)
{
    if (!m_handle || !XDisplay())
        return;
    g_signal_connect_data(Widget(m_handle), "map-event", G_CALLBACK(RunOnMap), new Action(std::move(then)),
                          DeleteAction, GConnectFlags(0));
}

void DesktopWindow::SetTransientFor(unsigned long owner)
{
    // Nothing is remembered for later: before the window is realized the call has no effect.
    GdkWindow* window = X11WindowOf(m_handle);
    if (!window || !owner)
        return;
    ErrorTrap trap;
    XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), owner);
}

void DesktopWindow::ShowScrollBars(void* handle)
{
    if (handle && GTK_IS_SCROLLED_WINDOW(handle))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(handle), FALSE);
}

void DesktopWindow::KeepAbove()
{
    if (m_handle)
        gtk_window_set_keep_above(GTK_WINDOW(Widget(m_handle)), TRUE);
}

void DesktopWindow::Raise()
{
    if (!m_handle)
        return;
    // A window manager keeps a new window from taking the focus from the
    // one the customer used last unless it is asked with a fresh time.
    GdkWindow* window = X11WindowOf(m_handle);
    // The server's own clock is asked, since the window may have had no event yet to take a time
    // from.
    const guint32 time = window ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(Widget(m_handle)), time);
    // A manager may still refuse a window of a process that had no input
    // yet; the plug-in's window must take the PIN the customer types.
    if (window) {
        // The server refuses focus to a window that is not viewable yet; the trap swallows that
        // error.
        ErrorTrap trap;
        XSetInputFocus(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), RevertToParent, time);
    }
}

void DesktopWindow::Move(int x, int y)
{
    if (m_handle)
        gtk_window_move(GTK_WINDOW(Widget(m_handle)), x, y);
}

void DesktopWindow::KeepPlace(int x, int y)
{
    if (!m_handle)
        return;
    // A missing entry reads as null, that is 0. The place (0, 40) is stored as 1 and 40, and
    // KeptPlace gets 1 - 1 = 0 back; with nothing stored it gets 0 - 1 = -1 and answers false.
    g_object_set_data(G_OBJECT(m_handle), kPlaceX, GINT_TO_POINTER(x + 1));
    g_object_set_data(G_OBJECT(m_handle), kPlaceY, GINT_TO_POINTER(y));
}

bool DesktopWindow::KeptPlace(int& x, int& y) const
{
    if (!m_handle)
        return false;
    const int keptX = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m_handle), kPlaceX)) - 1;
    if (keptX < 0)
        return false;
    x = keptX;
    // Needs no offset: x has already shown that a place was kept, so a 0 here is a real 0.
    y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m_handle), kPlaceY));
    return true;
}

}  // namespace platform
