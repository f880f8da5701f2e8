#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include <wx/timer.h>

class wxDialog;

// The one step runner of the window tests: steps run on one timer from
// whichever event loop is active, so they go on inside the modal loops of
// the dialogs under test.
//
// A step waits until its condition holds, then runs its action; the next
// step waits until the toolkit has handled the input the action sent (a
// ping to a window of the process has come back through the window
// manager and the toolkit; a dialog that input opens runs its own loop, and
// the steps go on inside it). A condition that stays false for the patience fails the
// running test, and so does a modal dialog left open that long after the
// last step; on failure the remaining steps are dropped and every open
// modal dialog is ended, innermost first, so that the test cannot hang.
class UiSteps : private wxTimer {
public:
    // `endCode` is what a dialog ended on failure returns.
    UiSteps(std::chrono::milliseconds patience, int endCode);
    ~UiSteps() override;
    UiSteps(const UiSteps&) = delete;
    UiSteps& operator=(const UiSteps&) = delete;

    // Queues a step; `what` names the condition in the failure message.
    void Add(std::function<bool()> ready, std::function<void()> action, std::string what);
    // Runs once when every queued step has run (instead of the check for a
    // dialog left open).
    void WhenDone(std::function<void()> done);
    // The dialog a finished script left unanswered, checked after the last
    // step; by default the innermost modal dialog.
    void Unanswered(std::function<wxDialog*()> find);
    // Ticks even with no step queued and no dialog open, so that a dialog
    // that opens later is still checked.
    void KeepWatching() { m_keepWatching = true; }

    void Start();
    // No step is queued or running.
    bool Done() const { return m_steps.empty() && !m_inAction; }
    // Ticks from here until every step ran and the dialogs a failure ends
    // are gone, or the runner stopped; true when no step failed.
    bool Finish();
    // Fails the running test with `why`, then ends the open modal dialogs.
    void Fail(const std::string& why);
    const std::string& Failure() const { return m_failure; }

    // Runs the event loop until `condition` holds, for `patience` at the
    // most: true when it held; else the test failed naming `what`.
    static bool WaitFor(std::function<bool()> condition, std::string what,
                        std::chrono::milliseconds patience = std::chrono::seconds(10));

    // Lets the toolkit dispatch everything the X server has sent so far,
    // idle processing aside, until a ping to a window of the process has
    // come back: for a step that must see what its own input caused before
    // it goes on.
    static void Dispatch();

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
        std::string what;
    };

    void Notify() override;
    void RunNext();
    void AfterLastStep();
    void RunResting(const std::function<void()>& action);

    std::deque<Step> m_steps;
    std::function<void()> m_whenDone;
    std::function<wxDialog*()> m_unanswered;
    std::chrono::milliseconds m_patience;
    std::chrono::milliseconds m_waited{0};
    int m_endCode;
    bool m_asking = false;
    bool m_inAction = false;
    bool m_ending = false;
    bool m_keepWatching = false;
    std::string m_failure;
};
