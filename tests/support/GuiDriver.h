#pragma once

#include <functional>
#include <string>

#include <wx/gdicmn.h>
#include <wx/toplevel.h>

#include "CRealInput.h"
#include "UiSteps.h"

class wxDialog;
class wxTopLevelWindow;
class wxWindow;

// Real input for dialogs under test (CRealInput) while the dialog's modal
// loop runs, each input followed by the toolkit's handling of it.
//
// Steps run from the event loop (RunWhen, on UiSteps); inside a step, every
// input call waits until the toolkit has dispatched what it caused. An input that opens
// another modal window must be the last of its step and use the NoWait form,
// and the next step waits for that window.
class GuiDriver {
public:
    GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    // Queues `step` to run from whichever event loop is active once `ready`
    // holds, after the steps queued before it. Steps never run inside one
    // another. A step not ready after 60 s fails the test and ends the open
    // modal dialogs with kLeftOpen.
    void RunWhen(std::function<bool()> ready, std::function<void()> step);

    // Runs the dialog modally; `step` runs once it is on screen. A dialog that
    // is still open when every queued step has run is ended with kLeftOpen.
    static constexpr int kLeftOpen = -1000;
    int RunModal(wxDialog& dialog, std::function<void()> step);

    // A window is shown, mapped, painted and held its place over the last
    // few looks (a predicate to poll, as RunWhen does).
    static bool OnScreen(wxTopLevelWindow& window);
    // The window of type T that is on screen (if `modal`, a modal dialog's),
    // or null.
    template <typename T>
    static T* OnScreenOf(bool modal = false)
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* found = dynamic_cast<T*>(window);
            if (found && (!modal || found->IsModal()) && OnScreen(*found))
                return found;
        }
        return nullptr;
    }
    // No window of type T exists, shown or not.
    template <typename T>
    static bool NoneOf()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<T*>(window))
                return false;
        return true;
    }

    // Pointer input at client coordinates of `window`.
    void Click(wxWindow& window, wxPoint client);
    void ClickNoWait(wxWindow& window, wxPoint client);
    void Press(wxWindow& window, wxPoint client);
    void Release();
    void MoveTo(wxWindow& window, wxPoint client);
    // Clicks the middle of a control.
    void ClickControl(wxWindow& control);
    void ClickControlNoWait(wxWindow& control);

    // Types ASCII text into the window that has the keyboard focus.
    void Type(const std::string& text);
    void Key(unsigned long keysym);

    // Gives the window the keyboard focus, as a window manager would.
    void Focus(wxTopLevelWindow& window);
    // Asks the window to close, as its close box does.
    void CloseBox(wxTopLevelWindow& window);

    // Dispatches everything the X server has sent so far.
    void Pump();

    // A picture of the whole screen.
    static void Screenshot(const std::string& path);

private:
    CRealInput input_;
    UiSteps steps_;
};
