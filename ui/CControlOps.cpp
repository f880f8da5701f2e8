/*
 * Shows, places and measures wx controls; calls that change a control return 1, those that fill a
 * rectangle return 0.
 */
#include "ui/CControlOps.h"

#include <wx/window.h>

int CControlOps::ShowWindow(wxWindow& control, int command)
{
    control.Show(command != 0);
    return 1;
}

int CControlOps::SetWindowPos(wxWindow& control, int x, int y, int cx, int cy, unsigned int flags)
{
    // -1 with wxSIZE_USE_EXISTING keeps the current coordinate or extent.
    if (flags & NoSize) {
        cx = wxDefaultCoord;
        cy = wxDefaultCoord;
    }
    if (flags & NoMove) {
        x = wxDefaultCoord;
        y = wxDefaultCoord;
    }
    // A caller's own -1 also keeps the current value, flag or not.
    control.SetSize(x, y, cx, cy, wxSIZE_USE_EXISTING);
    return 1;
}

namespace {

// Right and bottom are inclusive: x 10 with width 100 gives right 109. rect must not be null.
void Fill(Rectangle* rect, const wxPoint& position, const wxSize& size)
{
    rect->top = position.y;
    rect->right = position.x + size.x - 1;
    rect->bottom = position.y + size.y - 1;
    rect->left = position.x;
}

}  // namespace

int CControlOps::GetWindowRect(const wxWindow& control, Rectangle* rect)
{
    Fill(rect, control.GetPosition(), control.GetSize());
    return 0;
}

int CControlOps::GetClientRect(const wxWindow& control, Rectangle* rect)
{
    // Screen coordinates, where GetWindowRect is parent-relative; the size includes the borders in
    // both.
    Fill(rect, control.GetScreenPosition(), control.GetSize());
    return 0;
}

wxFont CControlOps::DialogFont(int points)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxEmptyString, wxFONTENCODING_UTF8);
}
