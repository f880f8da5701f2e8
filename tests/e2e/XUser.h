#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/XInput.h"

// The customer at the X display, as seen from outside the plug-in: finds
// top-level windows by title, clicks at client coordinates, types on the
// keyboard and takes screenshots (XInput). After each input it waits until
// the window's application has handled it (XInput::WaitAnswered), as a
// person waits to see what a click did. Every call blocks; a wait that runs out throws
// XUser::Failure, so a script stops at the first thing that did not happen.
// Meant for a driver thread while the main thread sits in a modal dialog of
// the plug-in.
class XUser {
public:
    using Failure = XInput::Failure;

    struct Window {
        std::string id;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Counts the times a window is unmapped from construction on: a dialog
    // shown again at once (the same window) is told from one left open.
    class UnmapWatch {
    public:
        explicit UnmapWatch(const Window& window);
        ~UnmapWatch();
        UnmapWatch(const UnmapWatch&) = delete;
        UnmapWatch& operator=(const UnmapWatch&) = delete;
        int Unmaps();

    private:
        void* m_display;
        unsigned long m_window;
        int m_unmaps = 0;
    };

    // The visible top-level window titled exactly `title`, once it holds
    // still (the dialogs lay themselves out after they map).
    Window WaitWindow(const std::string& title, int timeoutMs = 15000);
    // A visible top-level window not in `known` (a message box on top of a dialog).
    Window WaitNewWindow(const std::set<std::string>& known, int timeoutMs = 15000);
    // Until the window is unmapped or destroyed.
    void WaitClosed(const Window& window, int timeoutMs = 15000);
    // Until `watch` saw the window unmapped (it may be shown again already).
    void WaitUnmapped(UnmapWatch& watch, const Window& window, int timeoutMs = 15000);
    // Until the window's client size is width x height (after a fold, a relayout).
    Window WaitSize(const Window& window, int width, int height, int timeoutMs = 5000);
    // Whether a visible top-level window of that title exists now.
    bool IsShown(const std::string& title);

    std::set<std::string> VisibleWindows();
    Window Geometry(const std::string& id);

    void ClickAt(const Window& window, int x, int y);
    // Types text through the keyboard into the focused control, once the
    // window last clicked has the keyboard focus (a window manager may
    // give it only after the click): keys sent before that go elsewhere.
    // The text (a PIN) is never written anywhere.
    void Type(const std::string& text);
    // A key by its name, "Control_L+a" with a key held (XInput::Key).
    void Key(const std::string& keysym);
    // The separate marks in an area of the window (client coordinates), as
    // a person counts the dots of a password entry: dark runs at least
    // three pixels wide, so that the text cursor does not count.
    int Marks(const Window& window, int x, int y, int width, int height);
    // Until the area shows `count` marks (the entry has drawn what was
    // typed); the marks shown last.
    int WaitMarks(const Window& window, int x, int y, int width, int height, int count, int timeoutMs = 2000);
    // Asks the window to close, as its close box does (WM_DELETE_WINDOW).
    void Close(const Window& window);
    // Asks every visible window to close, as a window manager's close box
    // does (WM_DELETE_WINDOW), and waits until each has handled it: ends
    // whatever dialog a failed script left open.
    void CloseAll();

    // import -window root into <QOMET_E2E_SHOTS>/<name>.png (the folder made if
    // missing); the path, or "" without QOMET_E2E_SHOTS. Throws Failure when the
    // shot could not be written.
    std::string Screenshot(const std::string& name);

    static void Pause(int ms);

private:
    // The visible top-level windows titled `title`.
    std::vector<std::string> Titled(const std::string& title);
    // The window, once it held still; throws Failure if it never does.
    Window Settled(const std::string& id);
    // Until the application of the window with the keyboard focus has
    // handled the keys sent to it.
    void AnswerFocused();
    // Under a window manager, until the window last clicked has the
    // keyboard focus and is the manager's active window; nothing when no
    // window was clicked or it has gone. Throws Failure when the focus
    // never comes.
    void WaitFocus();

    XInput m_x;
    XInput::WindowId m_clicked = 0;
};
