/*
 * Sends input through CRealInput and, in the waiting forms, pumps events so that the toolkit has
 * handled it before the call returns. The calls belong inside steps, which UiSteps runs from the
 * active event loop; RunModal() queues such a step and then blocks in the dialog's own loop.
 */
#include "GuiDriver.h"

#include <cstdio>

#include <wx/dialog.h>

namespace {

// A step not ready after this long never will be: the test fails instead of
// waiting for the test runner's timeout with a dialog open.
constexpr std::chrono::seconds kStepPatience(60);

}  // namespace

GuiDriver::GuiDriver() : steps_(kStepPatience, kLeftOpen) {}

void GuiDriver::RunWhen(std::function<bool()> ready, std::function<void()> step)
{
    steps_.Add(std::move(ready), std::move(step), "a step's condition");
}

int GuiDriver::RunModal(wxDialog& dialog, std::function<void()> step)
{
    RunWhen([&dialog]() { return OnScreen(dialog); }, step);
    // Once every step has run, end a dialog the steps left open.
    steps_.WhenDone([&dialog]() {
        // Input from the last step may still be closing the dialog; handle it first, so that
        // IsModal() tells whether it was really left open.
        UiSteps::Dispatch();
        if (dialog.IsModal())
            dialog.EndModal(kLeftOpen);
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
    // Pumping between press and release lets the toolkit handle the press on its own.
    input_.Press();
    Pump();
    input_.Release();
    Pump();
}

void GuiDriver::ClickNoWait(wxWindow& window, wxPoint client)
{
    // No Pump() here: a modal loop opened inside it would keep this step from returning, and no
    // further step runs until it does.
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
    // A control of 80 by 30 is clicked at (40, 15).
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
    UiSteps::Dispatch();
}

void GuiDriver::Screenshot(const std::string& path)
{
    if (!XInput::Screenshot(path))
        std::fprintf(stderr, "screenshot failed: %s\n", path.c_str());
}
