#pragma once

#include <string>

#include <wx/gdicmn.h>

class wxWindow;
typedef struct _XDisplay Display;

// Real input through the X server (XTest), on a connection of its own, so
// the events reach the application exactly as a user's would. Every call
// only sends and flushes: the application handles the events in its event
// loop after the caller returns (run them from a CUiScript step).
class CRealInput {
public:
    CRealInput();
    ~CRealInput();
    CRealInput(const CRealInput&) = delete;
    CRealInput& operator=(const CRealInput&) = delete;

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
    // Presses and releases one key by its X keysym name ("Return", "Tab").
    void Key(const char* keysymName);
    // What a window manager's close box does: WM_DELETE_WINDOW to the
    // top-level window at that screen point.
    void CloseWindowAt(wxPoint screen);

private:
    void Flush();
    void TypeKeysym(unsigned long keysym);

    Display* m_display;
};
