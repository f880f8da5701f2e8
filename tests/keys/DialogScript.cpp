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
constexpr int kTickMs = 120;
constexpr int kMaxWaitTicks = 250;  // 30 s for a dialog to appear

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

std::string ClassName(const wxWindow& window)
{
    return wxString(window.GetClassInfo()->GetClassName()).utf8_string();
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

DialogScript::DialogScript()
{
    active = this;
    Start(kTickMs);
}

DialogScript::~DialogScript()
{
    Stop();
    if (active == this)
        active = nullptr;
}

DialogScript& DialogScript::On(const std::string& className, std::vector<Action> actions)
{
    m_steps.push_back({className, std::move(actions)});
    return *this;
}

DialogScript::Action DialogScript::Click(int id)
{
    return [id](wxDialog& dialog) {
        // Not FindWindow: dialogs share identifiers with their controls.
        wxWindow* control = FindChild(dialog, id);
        ASSERT_NE(control, nullptr) << "no control " << id;
        active->input.ClickCentre(*control);
    };
}

DialogScript::Action DialogScript::ClickRow(int listId, int row)
{
    return [listId, row](wxDialog& dialog) {
        auto* list = dynamic_cast<wxListCtrl*>(FindChild(dialog, listId));
        ASSERT_NE(list, nullptr) << "no list " << listId;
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
    return {Click(kPromptEntry), Type(pin), Click(kOk)};
}

std::vector<DialogScript::Action> DialogScript::SignWith(const std::string& pin)
{
    constexpr int kSignPassword = 213, kSignButton = 1;
    return {Click(kSignPassword), Type(pin), Click(kSignButton)};
}

DialogScript::Action DialogScript::Key(const char* keysym)
{
    return [keysym](wxDialog&) { active->input.Key(keysym); };
}

DialogScript::Action DialogScript::Record()
{
    return [](wxDialog& dialog) {
        std::string texts = ClassName(dialog);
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

void DialogScript::Abort(const std::string& why)
{
    ADD_FAILURE() << why;
    m_next = m_steps.size();
    m_action = 0;
    ModalDialogs::EndAll(wxID_CANCEL);
}

void DialogScript::Notify()
{
    if (m_action > 0) {
        const Step& step = m_steps[m_next];
        if (ModalDialogs::Innermost(true) != m_dialog) {
            // The dialog ended (or another opened over it) before the step
            // was through: the step's remaining actions cannot apply.
            Abort("dialog " + step.className + " went away during its step");
            return;
        }
        step.actions[m_action - 1](*m_dialog);
        if (m_action < step.actions.size()) {
            ++m_action;
            return;
        }
        *m_lastHandled = m_dialog;
        m_action = 0;
        ++m_next;
        m_waitTicks = 0;
        return;
    }

    wxDialog* top = ModalDialogs::Innermost(true);
    if (m_next >= m_steps.size()) {
        // A dialog no step answers would keep the call under test waiting.
        m_waitTicks = top && top != *m_lastHandled ? m_waitTicks + 1 : 0;
        if (m_waitTicks > kMaxWaitTicks)
            Abort("dialog " + ClassName(*top) + " stayed open after the last step");
        return;
    }
    const Step& step = m_steps[m_next];
    const bool matches = top && top != *m_lastHandled &&
                         (step.className.empty() ||
                          step.className == ClassName(*top));
    if (!matches || !CRealInput::OnScreen(*top)) {
        if (++m_waitTicks > kMaxWaitTicks)
            Abort(matches ? "dialog " + step.className + " did not hold still"
                          : "no dialog " + step.className + " appeared");
        return;
    }
    m_waitTicks = 0;
    m_dialog = top;
    *m_lastHandled = nullptr;
    // A handled dialog counts again once it was hidden (the PIN loop shows
    // one dialog object for every try); its address may be reused by the
    // next dialog, so it is forgotten when it goes.
    // The handlers may outlive this script (a message box is deleted
    // later, from idle time): they hold the cell, not the script.
    const std::shared_ptr<wxDialog*> cell = m_lastHandled;
    top->Bind(wxEVT_SHOW, [cell, top](wxShowEvent& event) {
        if (!event.IsShown() && *cell == top)
            *cell = nullptr;
        event.Skip();
    });
    top->Bind(wxEVT_DESTROY, [cell, top](wxWindowDestroyEvent& event) {
        if (*cell == top)
            *cell = nullptr;
        event.Skip();
    });
    handled.push_back(ClassName(*top));
    // What a window manager does when a dialog maps: give it the keyboard.
    input.Focus(*top);
    if (step.actions.empty()) {
        *m_lastHandled = top;
        ++m_next;
        return;
    }
    m_action = 1;
    Notify();
}
