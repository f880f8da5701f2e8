#pragma once

#include <string>

#include <wx/gdicmn.h>

#include "XInput.h"

class wxTopLevelWindow;
class wxWindow;

// XInput for this process's own windows: places given by wx windows and
// their client coordinates. Every call only sends and waits for the server:
// the application handles the events in its event loop after the caller
// returns (run them from a CUiScript or GuiDriver step).
class CRealInput {
public:
    void MoveTo(wxPoint screen);
    void Press(int button = 1);
    void Release(int button = 1);
    // Move, press and release the left button at a screen point.
    void Click(wxPoint screen);
    // Click at a point given in the window's client coordinates.
    void ClickAt(const wxWindow& window, wxPoint client);
    // Click the middle of a control.
    void ClickCentre(const wxWindow& window);
    // Types printable ASCII, with Shift where the keymap needs it.
    void Type(const std::string& text);
    // Presses and releases one key by its X keysym or name ("Return", "Tab").
    void Key(const char* keysymName);
    void Key(unsigned long keysym);
    // What a window manager's close box does: WM_DELETE_WINDOW to the
    // top-level window at that screen point, or to that window.
    void CloseWindowAt(wxPoint screen);
    void CloseBox(wxTopLevelWindow& window);
    // Gives the window the keyboard focus, as a window manager would.
    void Focus(wxTopLevelWindow& window);

    // The window is shown, mapped, has the size it asked for (under a window
    // manager a resize is a request answered later) and held its place over
    // the last looks: a predicate to poll before input reaches it.
    static bool OnScreen(const wxTopLevelWindow& window);
    // The window's X window; 0 until the toolkit has made it.
    static XInput::WindowId XWindowOf(const wxTopLevelWindow& window);

private:
    XInput m_x;
};
