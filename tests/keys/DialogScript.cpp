/*
 * Turns a list of expected dialogs into queued steps that click and type with real input while the
 * modal loop of the code under test runs. On() queues one step that waits for a dialog and takes
 * it over, then a step for each action; those steps share m_dialog, which the waiting step sets.
 * The cell behind m_lastHandled tells which dialog has been dealt with, so that neither the next
 * wait nor Unanswered() takes it for a new one. The ready-made actions reach the input and the
 * result lists through the static `active`, so a script must be alive when they run.
 */
#include "tests/keys/DialogScript.h"
#include "tests/support/ModalDialogs.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {
// For a dialog to appear, hold still, or be answered after the last step.
constexpr std::chrono::seconds kPatience(30);

// Walks the tree depth first and puts "|" before each text: labels "A" and "B" give "|A|B".
// IsShown() tests the text's own flag, so a text inside a hidden panel is still collected.
void CollectTexts(wxWindow& window, std::string& out)
{
    for (wxWindow* child : window.GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            if (text->IsShown()) {
                // A long message is wrapped on screen: read it as one line.
                std::string label = text->GetLabel().utf8_string();
                std::replace(label.begin(), label.end(), '\n', ' ');
                out += "|" + label;
            }
        }
        CollectTexts(*child, out);
    }
}

// Searches below `window` but never tests `window` itself; if an id occurs twice, the first one
// met depth first wins.
wxWindow* FindChild(wxWindow& window, int id)
{
    for (wxWindow* child : window.GetChildren()) {
        if (child->GetId() == id)
            return child;
        if (wxWindow* inner = FindChild(*child, id))
            return inner;
    }
    return nullptr;
}

wxButton* FirstButton(wxWindow& window)
{
    for (wxWindow* child : window.GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child))
            return button;
        if (wxButton* inner = FirstButton(*child))
            return inner;
    }
    return nullptr;
}
}  // namespace

DialogScript* DialogScript::active = nullptr;

DialogScript::DialogScript() : m_steps(kPatience, wxID_CANCEL)
{
    active = this;
    m_steps.Unanswered([this] { return Unanswered(); });
    m_steps.KeepWatching();
    m_steps.Start();
}

DialogScript::~DialogScript()
{
    // A newer script may have taken the pointer over; clearing it then would cut off that script's
    // actions.
    if (active == this)
        active = nullptr;
}

DialogScript& DialogScript::On(const std::string& className, std::vector<Action> actions)
{
    m_steps.Add(
        [this, className] {
            // Runs on each poll, so m_dialog is null until a dialog matches and then stays fixed
            // for the action steps.
            m_dialog = Match(className);
            return m_dialog != nullptr;
        },
        [this, answered = actions.empty()] { Handle(*m_dialog, answered); },
                "dialog " + (className.empty() ? std::string("of any class") : className) +
                    " on screen");
    // On("D", {a, b}) queues three steps: the wait, a with last = false, b with last = true. With
    // no actions the loop adds nothing, and the waiting step itself marks the dialog as answered.
    for (size_t i = 0; i < actions.size(); ++i)
        m_steps.Add([] { return true; },
                    [this, className, action = actions[i], last = i + 1 == actions.size()] {
                        Act(className, action, last);
                    },
                    "an action");
    return *this;
}

DialogScript::Action DialogScript::Click(int id)
{
    return [id](wxDialog& dialog) {
        // Not FindWindow: dialogs share identifiers with their controls.
        wxWindow* control = FindChild(dialog, id);
        // The assertion returns from this lambda, before the null control would be used.
        ASSERT_NE(control, nullptr) << "no control " << id;
        active->input.ClickCentre(*control);
    };
}

DialogScript::Action DialogScript::ClickRow(int listId, int row)
{
    return [listId, row](wxDialog& dialog) {
        // A missing control and one of another type both end up null here.
        auto* list = dynamic_cast<wxListCtrl*>(FindChild(dialog, listId));
        ASSERT_NE(list, nullptr) << "no list " << listId;
        // The click goes to the middle of the row: x 0, y 20, width 200 and height 16 give (100,
        // 28).
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect)) << "no row " << row;
        // Item rectangles are in the coordinates of the list's own client area.
        active->input.ClickAt(*list, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    };
}

DialogScript::Action DialogScript::Type(const std::string& text)
{
    return [text](wxDialog&) { active->input.Type(text); };
}

std::vector<DialogScript::Action> DialogScript::Prompt(const std::string& pin)
{
    constexpr int kPromptEntry = 201, kOk = 1;
    // The entry is clicked before the text is typed, so that the keys go to it.
    return {Click(kPromptEntry), Type(pin), Click(kOk)};
}

std::vector<DialogScript::Action> DialogScript::SignWith(const std::string& pin)
{
    constexpr int kSignPassword = 213, kSignButton = 1;
    return {Click(kSignPassword), Type(pin), Click(kSignButton)};
}

DialogScript::Action DialogScript::Key(const char* keysym)
{
    // Only the pointer is captured, so the string must live until the step runs; a literal does.
    return [keysym](wxDialog&) { active->input.Key(keysym); };
}

DialogScript::Action DialogScript::Record()
{
    return [](wxDialog& dialog) {
        std::string texts = ModalDialogs::ClassName(dialog);
        texts += "|" + dialog.GetTitle().utf8_string();
        CollectTexts(dialog, texts);
        active->seen.push_back(texts);
    };
}

DialogScript::Action DialogScript::Shot(const std::string& path)
{
    return [path](wxDialog&) { EXPECT_TRUE(XInput::Screenshot(path)) << "no screenshot " << path; };
}

DialogScript::Action DialogScript::PressAnyButton()
{
    return [](wxDialog& dialog) {
        wxButton* button = FirstButton(dialog);
        ASSERT_NE(button, nullptr);
        active->input.ClickCentre(*button);
    };
}

DialogScript::Action DialogScript::Run(std::function<void()> call)
{
    return [call](wxDialog&) { call(); };
}

DialogScript::Action DialogScript::RunLater(std::function<void()> call)
{
    return [call](wxDialog&) { wxTheApp->CallAfter(call); };
}

wxDialog* DialogScript::Match(const std::string& className) const
{
    // Only the innermost dialog is looked at: one of the right class that lies under another does
    // not match.
    wxDialog* top = ModalDialogs::Innermost(true);
    const bool matches = top && top != *m_lastHandled &&
                         (className.empty() || className == ModalDialogs::ClassName(*top));
    // A dialog that is modal but not yet on screen gives null, which keeps the step waiting.
    return matches && CRealInput::OnScreen(*top) ? top : nullptr;
}

// With actions still to come the cell stays null, so Unanswered() goes on reporting the dialog
// until Act() has run the last of them.
void DialogScript::Handle(wxDialog& dialog, bool answered)
{
    *m_lastHandled = answered ? &dialog : nullptr;
    const std::shared_ptr<wxDialog*> cell = m_lastHandled;
    wxDialog* const top = &dialog;
    // Each handler compares the cell with its own dialog, so that a dialog going away late cannot
    // clear the mark of a newer one.
    dialog.Bind(wxEVT_SHOW, [cell, top](wxShowEvent& event) {
        if (!event.IsShown() && *cell == top)
            *cell = nullptr;
        event.Skip();
    });
    dialog.Bind(wxEVT_DESTROY, [cell, top](wxWindowDestroyEvent& event) {
        if (*cell == top)
            *cell = nullptr;
        event.Skip();
    });
    handled.push_back(ModalDialogs::ClassName(dialog));
    // What a window manager does when a dialog maps: give it the keyboard.
    input.Focus(dialog);
}

void DialogScript::Act(const std::string& className, const Action& action, bool last)
{
    if (ModalDialogs::Innermost(true) != m_dialog) {
        // The dialog ended (or another opened over it) before the step
        // was through: the step's remaining actions cannot apply.
        m_steps.Fail("dialog " + className + " went away during its step");
        return;
    }
    action(*m_dialog);
    // From here on Match() and Unanswered() pass over this dialog, until its handlers clear the
    // cell.
    if (last)
        *m_lastHandled = m_dialog;
}

wxDialog* DialogScript::Unanswered() const
{
    // A dialog no step answers would keep the call under test waiting.
    wxDialog* top = ModalDialogs::Innermost(true);
    // With no dialog open the result is null whatever the cell holds.
    return top != *m_lastHandled ? top : nullptr;
}
