#pragma once

#include "tests/support/CRealInput.h"

#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDialog;

// Plays a user at the dialogs the code under test opens: each step waits
// for the next modal dialog of a class, then runs its actions one timer tick
// apart (so the toolkit handles each real input event before the next).
// Runs inside whatever modal loop is active.
class DialogScript : public wxTimer {
public:
    using Action = std::function<void(wxDialog&)>;

    DialogScript();
    ~DialogScript() override;

    // The next modal dialog whose class is `className` ("" matches any).
    DialogScript& On(const std::string& className, std::vector<Action> actions);

    // Typical users.
    static Action Click(int id);
    static Action ClickRow(int listId, int row);  // a row of a list control
    static Action Type(const std::string& text);
    static Action Key(const char* keysym);
    static Action Record();  // title and static texts into `seen`
    static Action Shot(const std::string& path);
    static Action PressAnyButton();  // the message box's only button
    // The PIN into the password prompt, then OK.
    static std::vector<Action> Prompt(const std::string& pin);
    // The PIN into the signing dialog's entry, then "&Sign".
    static std::vector<Action> SignWith(const std::string& pin);
    // A nested call from within the dialog (the page's timer): Run calls it
    // at once; RunLater from the event loop, so that dialogs it opens are
    // driven by the following steps.
    static Action Run(std::function<void()> call);
    static Action RunLater(std::function<void()> call);

    // Class name, then the texts, for every dialog Record() saw.
    std::vector<std::string> seen;
    // The class names of the dialogs the steps acted on, in order.
    std::vector<std::string> handled;

    bool Finished() const { return m_next >= m_steps.size() && m_action == 0; }

    void Notify() override;

    static DialogScript* active;
    CRealInput input;

private:
    struct Step {
        std::string className;
        std::vector<Action> actions;
    };

    void Abort(const std::string& why);

    std::vector<Step> m_steps;
    size_t m_next = 0;
    size_t m_action = 0;        // next action of the current step; 0: waiting
    wxDialog* m_dialog = nullptr;
    std::shared_ptr<wxDialog*> m_lastHandled = std::make_shared<wxDialog*>(nullptr);
    int m_waitTicks = 0;
};
