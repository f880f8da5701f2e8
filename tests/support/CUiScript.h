#pragma once

#include <functional>
#include <string>

#include "UiSteps.h"

class wxClassInfo;
class wxWindow;

// Steps (UiSteps) written as a list: build it, Start() it, then call
// ShowModal(). Actions run once; conditions are polled until true. A
// failure (UiSteps) ends the open modal dialogs with wxID_ABORT.
//
//   CUiScript script;
//   script.WaitUntil([&] { return dlg.IsShown(); })
//         .Then([&] { input.ClickCentre(dlg.okButton); })
//         .Start();
//   EXPECT_EQ(dlg.ShowModal(), 1);
//   EXPECT_TRUE(script.Succeeded()) << script.Failure();
class CUiScript {
public:
    explicit CUiScript(int timeoutMs = 10000);

    CUiScript& Then(std::function<void()> action);
    CUiScript& WaitUntil(std::function<bool()> condition, std::string what = "condition");
    // Waits until the top-level window is on screen, holding still, and has
    // been drawn (CRealInput::OnScreen).
    CUiScript& WaitShown(const wxWindow& window);
    // Takes a screenshot (see CScreenshot) once the screen has settled.
    CUiScript& Screenshot(std::string name);

    void Start();
    bool Finished() const { return m_steps.Done(); }
    // Runs the steps left after the modal loop ended (such as waiting for
    // the window to go); true when all ran and none timed out.
    bool Succeeded();
    const std::string& Failure() const { return m_steps.Failure(); }

    // The top-level dialog of the given class that is shown now, or null.
    static wxWindow* ShownDialog(const wxClassInfo* type);

private:
    UiSteps m_steps;
};
