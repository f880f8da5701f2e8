#pragma once

#include <chrono>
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
    // Types printable ASCII, with Shift where the keymap needs it.
    void Type(const std::string& text);
    // Presses and releases one key, by keysym or its name ("Return", "Tab");
    // a name such as "Control_L+a" holds the keys before the last down
    // while it presses that one.
    void Key(unsigned long keysym);
    void Key(const std::string& keysymName);

    // Gives the window the keyboard focus, as a window manager would.
    void Focus(WindowId window);
    // Asks the window to close, as its close box does.
    void Close(WindowId window);
    // The application's top-level window under a screen point (inside the
    // window manager's frame, if one runs).
    WindowId TopLevelAt(int x, int y);

    // The application's top-level window with the keyboard focus; 0 for none.
    WindowId FocusedTopLevel();
    // The window the window manager calls active (_NET_ACTIVE_WINDOW); 0 for
    // none or without a manager.
    WindowId ActiveWindow();

    // The applications' top-level windows that are on screen, bottom first.
    std::vector<WindowId> TopLevels();
    // Its title; "" for a window that is gone.
    std::string Title(WindowId window);
    // The window it belongs to (WM_TRANSIENT_FOR), 0 for none.
    WindowId TransientFor(WindowId window);
    // The managed windows as the window manager stacks them, bottom first
    // (_NET_CLIENT_LIST_STACKING); empty without a manager.
    std::vector<WindowId> ClientStacking();
    // A window manager has taken the screen: it announced itself on the root
    // window (_NET_SUPPORTING_WM_CHECK).
    bool Managed();
    // The window is one the window manager manages (it is in
    // _NET_CLIENT_LIST_STACKING).
    bool IsManaged(WindowId window);
    // The window asks to stay above all others (_NET_WM_STATE_ABOVE).
    bool KeptAbove(WindowId window);
    // Where its client area is; throws Failure for a window that is gone.
    Place PlaceOf(WindowId window);
    // For each column of an area of the window (client coordinates), left
    // to right, whether it holds a dark pixel, as text on a light field
    // does; throws Failure when the area cannot be read.
    std::vector<bool> DarkColumns(WindowId window, const Place& area);
    // True once the window holds still and its application is up to date
    // with it: two pings (_NET_WM_PING) in a row came back with no move, no
    // resize and no map or unmap of the window in between, so that the
    // window manager's placing and the dialog's own layout after it maps are
    // done, and it has kept its place for kQuietMs (the toolkit lays a
    // window out on its frame clock, up to a frame after the pings came
    // back). Does not block: each call reads what has arrived and sends the
    // next ping; callers call again while they wait (WaitEvents). A window
    // whose application answers no ping counts once it kept its place for
    // kQuietMs.
    bool HoldsStill(WindowId window);
    // Starts the looks at the window again (it was hidden, or is new).
    void ForgetPlace(WindowId window);

    // Asks whether everything sent to the window so far has been handled:
    // first a round trip to the window manager, if one runs (it holds a
    // click back until it has seen it), then two pings in turn to the
    // window's application, so that it has also done the idle work the input
    // caused. Answered() is true once all came back; an application
    // or window manager that does not answer is given up on after
    // kAnswerPatienceMs.
    void Ask(WindowId window);
    bool Answered();
    // Ask and wait for the answer.
    void WaitAnswered(WindowId window);

    // Blocks until an event arrives on this connection or `ms` passed.
    void WaitEvents(int ms);

    static constexpr int kQuietMs = 100;
    static constexpr int kAnswerPings = 2;
    // How long HoldsStill waits for a ping before it takes the window for one
    // whose application answers none; how long Answered waits for each
    // answer: no longer than a person would pause after an input, so that a
    // busy application, or one whose toolkit answers no pings (QtWebKit's
    // window while a plug-in's dialog is open), costs no more than a pause.
    static constexpr int kPingPatienceMs = 1000;
    static constexpr int kAnswerPatienceMs = 250;

    // import -window root into `path`; false when that failed.
    static bool Screenshot(const std::string& path);

private:
    using Clock = std::chrono::steady_clock;

    // What the looks at one window have seen.
    struct Watch {
        Place place;
        long ping = 0;           // the ping in flight, 0 for none
        bool answered = false;   // it came back
        bool changed = false;    // the window moved, sized, mapped since it was sent
        int quietRounds = 0;     // pings in a row that came back unchanged
        bool answers = true;     // its application answers pings at all
        Clock::time_point pingSent;
        Clock::time_point lastChange;
    };

    unsigned long AtomNamed(const char* name);
    // Sends a ping to the window's application; its stamp.
    long Ping(WindowId window);
    void Sync();
    // Reads every event that has arrived, marking what the watches and the
    // question wait for.
    void Pump();
    void SendPing(WindowId window, Watch& watch);
    void AskWindowManager();
    bool HasWmState(WindowId window);
    WindowId ClientOf(WindowId window, int depth);

    Display* m_display;
    std::map<WindowId, Watch> m_watches;
    long m_lastStamp = 0;

    // The question of Ask: the window, the stage it is at, and when that began.
    enum class Stage { Idle, WindowManager, Application, Done };
    WindowId m_asked = 0;
    Stage m_stage = Stage::Idle;
    Clock::time_point m_stageSince;
    long m_askPing = 0;
    int m_pingsLeft = 0;
    unsigned long m_probe = 0;      // our own unmapped window the window manager is asked about
    bool m_probeAnswered = false;
    bool m_wmAnswers = true;
    bool m_wmAnsweredOnce = false;
};
