#pragma once

#include "tests/support/CRealInput.h"
#include "tests/support/UiSteps.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDialog;

// Plays a user at the dialogs the code under test opens: each step waits
// for the next modal dialog of a class, then runs its actions as steps of
// their own (UiSteps, so the toolkit handles each real input event before
// the next). Runs inside whatever modal loop is active; a failure ends the
// open modal dialogs with wxID_CANCEL.
class DialogScript {
public:
    using Action = std::function<void(wxDialog&)>;

    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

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

    bool Finished() const { return m_steps.Done(); }

    static DialogScript* active;
    CRealInput input;

private:
    // The innermost modal dialog if it is of `className`, not the one the
    // last step handled, and on screen; else null.
    wxDialog* Match(const std::string& className) const;
    void Handle(wxDialog& dialog, bool answered);
    void Act(const std::string& className, const Action& action, bool last);
    wxDialog* Unanswered() const;

    UiSteps m_steps;
    wxDialog* m_dialog = nullptr;
    // A handled dialog counts again once it was hidden (the PIN loop shows
    // one dialog object for every try); its address may be reused by the
    // next dialog, so it is forgotten when it goes. The handlers may outlive
    // this script (a message box is deleted later, from idle time): they
    // hold the cell, not the script.
    std::shared_ptr<wxDialog*> m_lastHandled = std::make_shared<wxDialog*>(nullptr);
};
