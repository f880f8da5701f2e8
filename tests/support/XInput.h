#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

// The one way window tests act at the X display, as a user does: XTest
// pointer and keyboard events, WM_DELETE_WINDOW as a close box sends it, and
// the top-level windows as a user sees them. A connection of its own, so it
// serves the test's own dialogs as well as another thread's or process's.
// Every call only sends and waits for the server, never for an application:
// callers poll for what the input caused, each wait with its own limit.
class XInput {
public:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    using WindowId = unsigned long;

    // A window's client area in screen coordinates.
    struct Place {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Place& other) const;
    };

    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    // Move, press and release the left button at a screen point.
    void Click(int x, int y);
    // Types printable ASCII, with Shift where the keymap needs it; `pauseMs`
    // between keys for an application that reads them from another thread.
    void Type(const std::string& text, int pauseMs = 0);
    // Presses and releases one key, by keysym or its name ("Return", "Tab").
    void Key(unsigned long keysym);
    void Key(const std::string& keysymName);

    // Gives the window the keyboard focus, as a window manager would.
    void Focus(WindowId window);
    // Asks the window to close, as its close box does.
    void Close(WindowId window);
    // The application's top-level window under a screen point (inside the
    // window manager's frame, if one runs).
    WindowId TopLevelAt(int x, int y);

    // The applications' top-level windows that are on screen, bottom first.
    std::vector<WindowId> TopLevels();
    // Its title; "" for a window that is gone.
    std::string Title(WindowId window);
    // The window it belongs to (WM_TRANSIENT_FOR), 0 for none.
    WindowId TransientFor(WindowId window);
    // The managed windows as the window manager stacks them, bottom first
    // (_NET_CLIENT_LIST_STACKING); empty without a manager.
    std::vector<WindowId> ClientStacking();
    // The window asks to stay above all others (_NET_WM_STATE_ABOVE).
    bool KeptAbove(WindowId window);
    // Where its client area is; throws Failure for a window that is gone.
    Place PlaceOf(WindowId window);
    // True once the window has shown the same place at kStillLooks calls in a
    // row: a window manager, and the dialogs themselves, move and size a
    // window after it maps, and input before that misses.
    bool HoldsStill(WindowId window);
    static constexpr int kStillLooks = 5;
    // Starts the looks at the window again (it was hidden, or is new).
    void ForgetPlace(WindowId window);

    // import -window root into `path`; false when that failed.
    static bool Screenshot(const std::string& path);

private:
    void Sync();
    bool Managed();
    bool HasWmState(WindowId window);
    WindowId ClientOf(WindowId window, int depth);

    Display* m_display;
    std::map<WindowId, std::pair<Place, int>> m_looks;
};
