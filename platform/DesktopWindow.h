#pragma once

#include <functional>

namespace platform {

// A rectangle on the screen, in pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// One top-level window of the GUI toolkit on the customer's desktop, named by
// the toolkit's handle of it (a GtkWidget on Linux): what the toolkit does
// not do itself -- whom the window belongs to, where a window is on the
// screen, how it comes up. Windows of the system are named by their ids
// (X window ids on Linux), 0 for none. Without a desktop (Available() false)
// every operation does nothing and every answer is 0 or empty. Errors of a
// window that went away meanwhile are ignored. Main thread only.
class DesktopWindow {
public:
    explicit DesktopWindow(void* handle) : m_handle(handle) {}

    // There is a desktop the operations reach (an X11 display).
    static bool Available();
    // The top-level window that holds `window`: under a window manager the
    // ancestor it manages, on a bare display the child of the root window.
    static unsigned long TopLevelOf(unsigned long window);
    // Where `window` is on the screen; empty when that cannot be had.
    static ScreenArea AreaOf(unsigned long window);

    // The system's window of this one, 0 while it has none.
    unsigned long Id() const;
    // Runs `then` each time the toolkit has made the system's window.
    void WhenRealized(std::function<void()> then);
    // Runs `then` each time the window comes on screen.
    void WhenShown(std::function<void()> then);
    // The window belongs to `owner`: a window manager keeps it above that
    // window and minimises it with it.
    void SetTransientFor(unsigned long owner);
    // A window that belongs to no window: a window manager keeps it above
    // all others, so that a click elsewhere does not hide it.
    void KeepAbove();
    // A scrolling control named by its toolkit handle shows its scroll bars
    // whenever its content is cut, not only while the pointer moves over it
    // (GTK's overlay scroll bars look like no scroll bars at all).
    static void ShowScrollBars(void* handle);
    // Brings the window to the front with the keyboard focus, also where a
    // window manager would keep a process that had no input yet from it.
    void Raise();
    // Moves the window's frame so that its top-left corner is at (x, y).
    void Move(int x, int y);
    // A place kept with the window, for when it shows.
    void KeepPlace(int x, int y);
    bool KeptPlace(int& x, int& y) const;

private:
    void* m_handle;
};

}  // namespace platform
