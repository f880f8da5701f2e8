#include "UiSteps.h"

#include "CRealInput.h"
#include "ModalDialogs.h"
#include "XInput.h"

#include <thread>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

namespace {

constexpr std::chrono::milliseconds kTick(20);

// One connection for every question, made when first needed.
XInput& Questions()
{
    static XInput questions;
    return questions;
}

// A window of this process that the toolkit has made, the innermost modal
// dialog first: every window of the process reads the one connection, so a
// ping that one of them answers comes after all the input sent before it.
XInput::WindowId OwnWindow()
{
    std::vector<const wxTopLevelWindow*> candidates;
    if (const wxDialog* dialog = ModalDialogs::Innermost())
        candidates.push_back(dialog);
    for (const wxWindow* window : wxTopLevelWindows)
        if (const auto* topLevel = dynamic_cast<const wxTopLevelWindow*>(window))
            candidates.push_back(topLevel);
    for (const wxTopLevelWindow* window : candidates)
        if (const XInput::WindowId id = CRealInput::XWindowOf(*window))
            return id;
    return 0;
}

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
    if (m_asking) {
        // The toolkit handles the ping between ticks, after the input the
        // action sent; the next step goes on once the answer is back.
        if (!Questions().Answered())
            return;
        m_asking = false;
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
    if (const XInput::WindowId window = OwnWindow()) {
        Questions().Ask(window);
        m_asking = true;
    }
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
    constexpr auto kPatience = std::chrono::seconds(5);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop)
        return;
    // Until a ping to a window of the process has come back: the toolkit
    // then has handled everything the X server sent before it, the input
    // the caller sent included.
    const XInput::WindowId window = OwnWindow();
    if (window == 0) {
        loop->YieldFor(kCategories);
        return;
    }
    XInput& questions = Questions();
    questions.Ask(window);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
        loop->YieldFor(kCategories);
        if (questions.Answered())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loop->YieldFor(kCategories);
}
