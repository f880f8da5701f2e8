#include "GuiDriver.h"

#include "ModalDialogs.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

namespace {

constexpr auto kSettle = std::chrono::milliseconds(5);
constexpr int kQuietRounds = 4;
constexpr int kMaxRounds = 400;
constexpr int kPollMilliseconds = 10;
// A step not ready after this long never will be: the test fails instead of
// waiting for the test runner's timeout with a dialog open.
constexpr auto kStepPatience = std::chrono::seconds(60);

}  // namespace

GuiDriver::GuiDriver() : poller_(*this) {}

void GuiDriver::RunWhen(std::function<bool()> ready, std::function<void()> step)
{
    ++queuedSteps_;
    const auto deadline = std::chrono::steady_clock::now() + kStepPatience;
    Queue([this, ready, step, deadline]() {
        if (!ready()) {
            if (std::chrono::steady_clock::now() < deadline)
                return false;
            ADD_FAILURE() << "a step was not ready after " << kStepPatience.count() << " s";
            --queuedSteps_;
            ModalDialogs::EndAll(kLeftOpen);
            return true;
        }
        --queuedSteps_;
        step();
        return true;
    });
}

void GuiDriver::Queue(std::function<bool()> attempt)
{
    attempts_.push_back(std::move(attempt));
    // A running step's own input must not be interrupted by polling; Poll
    // starts the timer again when the step is over.
    if (!stepRunning_ && !poller_.IsRunning())
        poller_.Start(kPollMilliseconds);
}

void GuiDriver::Poll()
{
    if (stepRunning_)
        return;
    // A list: steps may queue more while they run without moving this one.
    poller_.Stop();
    for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
        stepRunning_ = true;
        const bool done = (*it)();
        stepRunning_ = false;
        if (done) {
            attempts_.erase(it);
            break;
        }
    }
    if (!attempts_.empty())
        poller_.Start(kPollMilliseconds);
}

int GuiDriver::RunModal(wxDialog& dialog, std::function<void()> step)
{
    RunWhen([&dialog]() { return OnScreen(dialog); }, step);
    // Once every step has run, end a dialog the steps left open.
    Queue([this, &dialog]() {
        if (queuedSteps_ > 0)
            return false;
        Pump();
        if (dialog.IsModal())
            dialog.EndModal(kLeftOpen);
        return true;
    });
    return dialog.ShowModal();
}

bool GuiDriver::OnScreen(wxTopLevelWindow& window)
{
    return CRealInput::OnScreen(window);
}

void GuiDriver::MoveTo(wxWindow& window, wxPoint client)
{
    input_.MoveTo(window.ClientToScreen(client));
    Pump();
}

void GuiDriver::Click(wxWindow& window, wxPoint client)
{
    MoveTo(window, client);
    input_.Press();
    Pump();
    input_.Release();
    Pump();
}

void GuiDriver::ClickNoWait(wxWindow& window, wxPoint client)
{
    input_.ClickAt(window, client);
}

void GuiDriver::Press(wxWindow& window, wxPoint client)
{
    MoveTo(window, client);
    input_.Press();
    Pump();
}

void GuiDriver::Release()
{
    input_.Release();
    Pump();
}

void GuiDriver::ClickControl(wxWindow& control)
{
    const wxSize size = control.GetSize();
    Click(control, wxPoint(size.x / 2, size.y / 2));
}

void GuiDriver::ClickControlNoWait(wxWindow& control)
{
    input_.ClickCentre(control);
}

void GuiDriver::Key(unsigned long keysym)
{
    input_.Key(keysym);
    Pump();
}

void GuiDriver::Type(const std::string& text)
{
    input_.Type(text);
    Pump();
}

void GuiDriver::Focus(wxTopLevelWindow& window)
{
    input_.Focus(window);
    Pump();
}

void GuiDriver::CloseBox(wxTopLevelWindow& window)
{
    input_.CloseBox(window);
    Pump();
}

void GuiDriver::Pump()
{
    // Everything but idle processing, so that queued steps do not run here.
    constexpr long kCategories = wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT |
                                 wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_SOCKET |
                                 wxEVT_CATEGORY_UNKNOWN;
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
        std::this_thread::sleep_for(kSettle);
    }
}

void GuiDriver::Screenshot(const std::string& path)
{
    if (!XInput::Screenshot(path))
        std::fprintf(stderr, "screenshot failed: %s\n", path.c_str());
}
