#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/timer.h>

// A list of steps that runs on the GUI event loop while a modal dialog is
// shown: build it, Start() it, then call ShowModal(). Actions run once;
// conditions are polled until true. After every action the script lets the
// application handle the input it caused before the next step.
// A condition that stays false for the timeout fails the script, which then
// ends every open modal dialog so that the test cannot hang; so does a modal
// dialog still open a timeout after the last step.
//
//   CUiScript script;
//   script.WaitUntil([&] { return dlg.IsShown(); })
//         .Then([&] { input.ClickCentre(dlg.okButton); })
//         .Start();
//   EXPECT_EQ(dlg.ShowModal(), 1);
//   EXPECT_TRUE(script.Succeeded()) << script.Failure();
class CUiScript : private wxTimer {
public:
    explicit CUiScript(int timeoutMs = 10000);
    ~CUiScript() override;

    CUiScript& Then(std::function<void()> action);
    CUiScript& WaitUntil(std::function<bool()> condition, std::string what = "condition");
    // Waits until the top-level window is on screen, holding still, and has
    // been drawn (CRealInput::OnScreen).
    CUiScript& WaitShown(const wxWindow& window);
    // Takes a screenshot (see CScreenshot) once the screen has settled.
    CUiScript& Screenshot(std::string name);

    void Start();
    bool Finished() const { return m_next == m_steps.size(); }
    // Runs the steps left after the modal loop ended (such as waiting for
    // the window to go); true when all ran and none timed out.
    bool Succeeded();
    const std::string& Failure() const { return m_failure; }

    // The top-level dialog of the given class that is shown now, or null.
    static wxWindow* ShownDialog(const wxClassInfo* type);

private:
    struct Step {
        std::function<bool()> run;  // true when the step is done
        std::string what;
    };

    void Notify() override;
    void Abort(const std::string& reason);
    void EndInnermostDialog();

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_waitedMs = 0;
    int m_openAfterEndMs = 0;
    bool m_aborting = false;
    int m_settleTicks = 0;
    int m_timeoutMs;
    std::string m_failure;
};
