#include "UiSteps.h"

#include "ModalDialogs.h"

#include <thread>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>

namespace {

constexpr std::chrono::milliseconds kTick(20);
// Ticks after an action before the next step, for the toolkit to handle
// the X events the action sent.
constexpr int kSettleTicks = 6;

}  // namespace

UiSteps::UiSteps(std::chrono::milliseconds patience, int endCode)
    : m_unanswered([] { return ModalDialogs::Innermost(); }), m_patience(patience), m_endCode(endCode)
{
}

UiSteps::~UiSteps()
{
    Stop();
}

void UiSteps::Add(std::function<bool()> ready, std::function<void()> action, std::string what)
{
    m_steps.push_back({std::move(ready), std::move(action), std::move(what)});
    Start();
}

void UiSteps::WhenDone(std::function<void()> done)
{
    m_whenDone = std::move(done);
    Start();
}

void UiSteps::Unanswered(std::function<wxDialog*()> find)
{
    m_unanswered = std::move(find);
}

void UiSteps::Start()
{
    if (!IsRunning())
        wxTimer::Start(static_cast<int>(kTick.count()));
}

void UiSteps::Notify()
{
    if (m_ending) {
        // One per tick: GTK quits only the innermost loop, so an outer
        // dialog ends after the one above it has returned.
        if (!ModalDialogs::EndInnermost(m_endCode))
            m_ending = false;
        return;
    }
    if (m_settleTicks > 0) {
        --m_settleTicks;
        return;
    }
    if (m_steps.empty())
        AfterLastStep();
    else
        RunNext();
}

void UiSteps::RunNext()
{
    if (!m_steps.front().ready()) {
        m_waited += kTick;
        if (m_waited > m_patience)
            Fail("timed out waiting for: " + m_steps.front().what);
        return;
    }
    // Off the queue first: steps the action queues go after the rest.
    const Step step = std::move(m_steps.front());
    m_steps.pop_front();
    m_waited = std::chrono::milliseconds(0);
    RunResting(step.action);
    m_settleTicks = kSettleTicks;
}

void UiSteps::AfterLastStep()
{
    if (m_whenDone) {
        const auto done = std::move(m_whenDone);
        m_whenDone = nullptr;
        RunResting(done);
        return;
    }
    wxDialog* open = m_unanswered();
    if (open == nullptr) {
        m_waited = std::chrono::milliseconds(0);
        if (!m_keepWatching)
            Stop();
        return;
    }
    m_waited += kTick;
    if (m_waited > m_patience)
        Fail("dialog " + ModalDialogs::ClassName(*open) + " stayed open after the last step");
}

void UiSteps::RunResting(const std::function<void()>& action)
{
    // The timer rests while the action runs: the next step must not run
    // inside one that dispatches events, and a due tick would keep the
    // toolkit from ever looking idle to Dispatch.
    Stop();
    m_inAction = true;
    action();
    m_inAction = false;
    Start();
}

bool UiSteps::Finish()
{
    while ((!Done() || m_ending) && IsRunning()) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done() && m_failure.empty();
}

bool UiSteps::WaitFor(std::function<bool()> condition, std::string what,
                      std::chrono::milliseconds patience)
{
    UiSteps steps(patience, wxID_ABORT);
    steps.Add(std::move(condition), [] {}, std::move(what));
    return steps.Finish();
}

void UiSteps::Fail(const std::string& why)
{
    ADD_FAILURE() << why;
    if (m_failure.empty())
        m_failure = why;
    m_steps.clear();
    m_whenDone = nullptr;
    m_waited = std::chrono::milliseconds(0);
    m_ending = true;
    Start();
}

void UiSteps::Dispatch()
{
    constexpr long kCategories = wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT |
                                 wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_SOCKET |
                                 wxEVT_CATEGORY_UNKNOWN;
    constexpr int kQuietRounds = 4;
    constexpr int kMaxRounds = 400;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop)
        return;
    // Until the toolkit has found nothing to do a few times in a row: the
    // server has sent everything our input caused by the time XSync returns.
    int quietRounds = 0;
    for (int round = 0; round < kMaxRounds && quietRounds < kQuietRounds; ++round) {
        const bool busy = loop->Pending();
        loop->YieldFor(kCategories);
        quietRounds = busy ? 0 : quietRounds + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
