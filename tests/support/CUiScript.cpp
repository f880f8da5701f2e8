#include "CUiScript.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/toplevel.h>

#include "CRealInput.h"
#include "CScreenshot.h"
#include "ModalDialogs.h"

namespace {

constexpr int kTickMs = 40;
// Ticks to wait after an action, so that the X events it sent are handled.
constexpr int kSettleTicks = 3;

}  // namespace

CUiScript::CUiScript(int timeoutMs) : m_timeoutMs(timeoutMs) {}

CUiScript::~CUiScript()
{
    Stop();
}

CUiScript& CUiScript::Then(std::function<void()> action)
{
    m_steps.push_back({[action] {
                           action();
                           return true;
                       },
                       "action"});
    return *this;
}

CUiScript& CUiScript::WaitUntil(std::function<bool()> condition, std::string what)
{
    m_steps.push_back({std::move(condition), std::move(what)});
    return *this;
}

CUiScript& CUiScript::WaitShown(const wxWindow& window)
{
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
    wxTimer::Start(kTickMs);
}

void CUiScript::Notify()
{
    if (m_aborting) {
        EndInnermostDialog();
        return;
    }
    if (m_settleTicks > 0) {
        --m_settleTicks;
        return;
    }
    if (Finished()) {
        if (!ModalDialogs::AnyOpen()) {
            Stop();
            return;
        }
        m_openAfterEndMs += kTickMs;
        if (m_openAfterEndMs > m_timeoutMs)
            Abort("a dialog stayed open after the last step");
        return;
    }
    Step& step = m_steps[m_next];
    if (step.run()) {
        ++m_next;
        m_waitedMs = 0;
        m_settleTicks = kSettleTicks;
        return;
    }
    m_waitedMs += kTickMs;
    if (m_waitedMs > m_timeoutMs)
        Abort("timed out waiting for: " + step.what);
}

bool CUiScript::Succeeded()
{
    while ((!Finished() || m_aborting) && IsRunning()) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return Finished() && m_failure.empty();
}

void CUiScript::Abort(const std::string& reason)
{
    m_failure = reason;
    m_next = m_steps.size();
    m_aborting = true;
}

void CUiScript::EndInnermostDialog()
{
    // One per tick: an outer dialog ends after the one above it has returned.
    if (!ModalDialogs::EndInnermost(wxID_ABORT))
        Stop();
}

wxWindow* CUiScript::ShownDialog(const wxClassInfo* type)
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (window->IsKindOf(type) && window->IsShown())
            return window;
    }
    return nullptr;
}
