#include "ui/CDesktop.h"

#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/bmpbuttn.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "codes/ResultCode.h"
#include "platform/DesktopWindow.h"
#include "ui/COwnerWindow.h"

namespace {

// What a button's frame and padding take beside its text.
constexpr int kButtonPadding = 20;
// Pixels between two buttons of a row.
constexpr int kButtonGap = 6;

using platform::DesktopWindow;

unsigned long SystemWindowOf(const wxWindow& window)
{
    return DesktopWindow(window.GetHandle()).Id();
}

// Moves the window so that its client area is at the kept place, with the
// frame of a window manager (even sides, the rest on top) as it is now.
void MoveToPlace(wxDialog& dialog)
{
    DesktopWindow desktop(dialog.GetHandle());
    int x = 0, y = 0;
    if (!desktop.KeptPlace(x, y))
        return;
    const wxSize frame = dialog.GetSize() - dialog.GetClientSize();
    const int side = std::max(0, frame.x / 2);
    const int top = std::max(0, frame.y - side);
    desktop.Move(x - side, y - top);
}

void OnShown(wxDialog& dialog)
{
    // The toolkit may hold a window back until it knows the manager's frame
    // and then show it where it was created: move it to its place again
    // once it shows (its size is not settled yet then, its place is).
    wxDialog* shown = &dialog;
    shown->CallAfter([shown] { MoveToPlace(*shown); });
    DesktopWindow(dialog.GetHandle()).Raise();
}

wxButton* UsableButton(wxWindow* window)
{
    auto* button = dynamic_cast<wxButton*>(window);
    return button && button->IsShown() && button->IsEnabled() ? button : nullptr;
}

void Press(wxButton& button)
{
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.Command(click);
}

bool TakesReturnItself(const wxWindow* focus)
{
    if (dynamic_cast<const wxButton*>(focus))
        return true;
    const auto* text = dynamic_cast<const wxTextCtrl*>(focus);
    return text && text->IsMultiLine();
}

void OnKey(wxDialog& dialog, wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        if (wxButton* cancel = UsableButton(dialog.FindWindow(rc::kDialogCancel))) {
            Press(*cancel);
            return;
        }
    } else if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !TakesReturnItself(wxWindow::FindFocus())) {
        if (wxButton* button = UsableButton(dialog.GetDefaultItem())) {
            Press(*button);
            return;
        }
    }
    event.Skip();
}

}  // namespace

void CDesktop::Attach(wxDialog& dialog)
{
    DesktopWindow desktop(dialog.GetHandle());
    if (!dialog.GetHandle() || !DesktopWindow::Available())
        return;
    // A dialog opened from another belongs to it already (the toolkit
    // makes it transient for its parent); one without belongs to the
    // browser, or stays above every window when no browser window is known.
    // The toolkit realizes the window itself when it shows it: it first
    // learns the frame's size then, so that the client size comes out right.
    if (!dialog.GetParent()) {
        desktop.WhenRealized([desktop]() mutable {
            const unsigned long browser = BrowserTopLevel();
            if (browser)
                desktop.SetTransientFor(browser);
            else
                desktop.KeepAbove();
        });
    }
    desktop.WhenShown([&dialog] { OnShown(dialog); });
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) { OnKey(dialog, event); });
}

unsigned long CDesktop::BrowserTopLevel()
{
    return DesktopWindow::TopLevelOf(COwnerWindow::Get());
}

wxRect CDesktop::OwnerArea(const wxDialog& dialog)
{
    const wxWindow* parent = dialog.GetParent() ? wxGetTopLevelParent(dialog.GetParent()) : nullptr;
    const unsigned long owner = parent ? SystemWindowOf(*parent) : BrowserTopLevel();
    const platform::ScreenArea area = DesktopWindow::AreaOf(owner);
    if (!area.IsEmpty())
        return wxRect(area.x, area.y, area.width, area.height);
    return wxGetClientDisplayRect();
}

void CDesktop::Centre(wxDialog& dialog)
{
    const wxRect area = OwnerArea(dialog);
    const wxSize client = dialog.GetClientSize();
    const wxSize frame = dialog.GetSize() - client;
    int x = area.x + (area.width - client.x) / 2;
    int y = area.y + (area.height - client.y) / 2;
    // The title bar stays on the screen, so the window can still be moved.
    const wxRect screen = wxGetClientDisplayRect();
    x = std::max(screen.x + frame.x / 2, std::min(x, screen.GetRight() + 1 - client.x - frame.x / 2));
    y = std::max(screen.y + frame.y - frame.x / 2, std::min(y, screen.GetBottom() + 1 - client.y));
    if (dialog.GetHandle()) {
        DesktopWindow(dialog.GetHandle()).KeepPlace(x, y);
        MoveToPlace(dialog);
    }
}

void CDesktop::PlaceBeside(wxDialog& dialog, const wxWindow& served)
{
    const wxWindow& top = *wxGetTopLevelParent(const_cast<wxWindow*>(&served));
    // Whole windows, frames included, so that no title bar is covered either.
    const wxRect around = top.GetScreenRect();
    const wxSize frame = dialog.GetSize() - dialog.GetClientSize();
    const wxSize size = dialog.GetSize();
    const wxRect screen = wxGetClientDisplayRect();
    const int centreX = around.x + (around.width - size.x) / 2;
    const int centreY = around.y + (around.height - size.y) / 2;
    const wxPoint candidates[] = {
        {centreX, around.GetBottom() + 1 + kButtonGap},  // below
        {around.GetRight() + 1 + kButtonGap, centreY},   // right
        {around.x - kButtonGap - size.x, centreY},       // left
        {centreX, around.y - kButtonGap - size.y},       // above
    };
    wxRect best;
    int bestCover = -1;
    for (const wxPoint& at : candidates) {
        // Kept on the screen, which may push it over the window again.
        wxRect place(at, size);
        place.x = std::max(screen.x, std::min(place.x, screen.GetRight() + 1 - size.x));
        place.y = std::max(screen.y, std::min(place.y, screen.GetBottom() + 1 - size.y));
        const wxRect covered = place.Intersect(around);
        const int cover = covered.IsEmpty() ? 0 : covered.width * covered.height;
        if (bestCover < 0 || cover < bestCover) {
            best = place;
            bestCover = cover;
        }
        if (cover == 0)
            break;
    }
    if (!dialog.GetHandle())
        return;
    // The kept place is that of the client area.
    const int side = std::max(0, frame.x / 2);
    DesktopWindow(dialog.GetHandle()).KeepPlace(best.x + side, best.y + std::max(0, frame.y - side));
    MoveToPlace(dialog);
}

namespace {

void ShowScrollBarsIn(const wxWindow& window)
{
    for (const wxWindow* child : window.GetChildren()) {
        DesktopWindow::ShowScrollBars(child->GetHandle());
        ShowScrollBarsIn(*child);
    }
}

}  // namespace

void CDesktop::Arrange(wxDialog& dialog)
{
    FitButtons(dialog);
    // A list or text cut off must look cut off.
    ShowScrollBarsIn(dialog);
    Centre(dialog);
}

void CDesktop::FitButtons(wxWindow& dialog)
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    std::vector<wxButton*> buttons;
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (!button || dynamic_cast<wxBitmapButton*>(button))
            continue;
        button->SetFont(font);
        button->InvalidateBestSize();
        // The text with the room a button's frame takes, not the toolkit's
        // default width, which is wider than short labels need.
        const int needed = button->GetTextExtent(button->GetLabelText()).x + kButtonPadding;
        if (needed > button->GetSize().x)
            button->SetSize(needed, button->GetSize().y);
        buttons.push_back(button);
    }
    std::sort(buttons.begin(), buttons.end(), [](const wxButton* a, const wxButton* b) {
        return a->GetPosition().y != b->GetPosition().y ? a->GetPosition().y < b->GetPosition().y
                                                        : a->GetPosition().x < b->GetPosition().x;
    });
    for (size_t i = 1; i < buttons.size(); ++i) {
        const wxRect before = buttons[i - 1]->GetRect();
        const wxRect rect = buttons[i]->GetRect();
        const bool sameRow = rect.y < before.GetBottom() && before.y < rect.GetBottom();
        if (sameRow && buttons[i - 1]->IsShown() && rect.x < before.GetRight() + 1 + kButtonGap)
            buttons[i]->Move(before.GetRight() + 1 + kButtonGap, rect.y);
    }
}

void CDesktop::FitToControls(wxDialog& dialog)
{
    wxRect used;
    wxPoint margin(-1, -1);
    for (const wxWindow* child : dialog.GetChildren()) {
        const wxRect rect = child->GetRect();
        used = used.IsEmpty() ? rect : used.Union(rect);
        if (margin.x < 0 || rect.x < margin.x)
            margin.x = rect.x;
        if (margin.y < 0 || rect.y < margin.y)
            margin.y = rect.y;
    }
    if (used.IsEmpty())
        return;
    dialog.SetClientSize(used.GetRight() + 1 + margin.x, used.GetBottom() + 1 + margin.y);
}
