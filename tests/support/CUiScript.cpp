/*
 * Turns a chain of calls into steps on one UiSteps runner, run in the order they were added. No
 * action runs while the chain is built: the steps wait for timer ticks, which need a running event
 * loop, such as that of ShowModal() or the yielding in Succeeded().
 */
#include "CUiScript.h"

#include <wx/defs.h>
#include <wx/toplevel.h>

#include "CRealInput.h"
#include "CScreenshot.h"

CUiScript::CUiScript(int timeoutMs) : m_steps(std::chrono::milliseconds(timeoutMs), wxID_ABORT) {}

CUiScript& CUiScript::Then(std::function<void()> action)
{
    m_steps.Add([] { return true; }, std::move(action), "action");
    return *this;
}

CUiScript& CUiScript::WaitUntil(std::function<bool()> condition, std::string what)
{
    m_steps.Add(std::move(condition), [] {}, std::move(what));
    return *this;
}

CUiScript& CUiScript::WaitShown(const wxWindow& window)
{
    // Only the window's address is kept, so the window must outlive this step.
    if (const auto* top = dynamic_cast<const wxTopLevelWindow*>(&window))
        WaitUntil([top] { return CRealInput::OnScreen(*top); }, "window on screen, holding still");
    else
        WaitUntil([&window] { return window.IsShownOnScreen(); }, "window shown");
    // Drawing follows the map; give it a few ticks.
    return Then([] {});
}

CUiScript& CUiScript::Screenshot(std::string name)
{
    return Then([name] { CScreenshot::Take(name); });
}

void CUiScript::Start()
{
    m_steps.Start();
}

bool CUiScript::Succeeded()
{
    return m_steps.Finish();
}

wxWindow* CUiScript::ShownDialog(const wxClassInfo* type)
{
    // With several matches the first in the list wins.
    for (wxWindow* window : wxTopLevelWindows) {
        if (window->IsKindOf(type) && window->IsShown())
            return window;
    }
    return nullptr;
}
