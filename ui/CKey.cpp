#include "ui/CKey.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/window.h>

bool CKey::Clicked(const wxPoint& p) const
{
    return x < p.x && p.x < x + width && y < p.y && p.y < y + height;
}

void CKey::Draw(wxDC& dc) const
{
    dc.SetPen(wxPen(pressed ? *wxWHITE : *wxBLACK, 1, wxPENSTYLE_SOLID));
    // A key that is on (Caps Lock, Shift, Alt) must show it plainly, not
    // only by its outline: it is drawn darker, as pressed down.
    const wxBrush fill = dc.GetBrush();
    if (pressed)
        dc.SetBrush(wxBrush(fill.GetColour().ChangeLightness(70)));
    dc.DrawRoundedRectangle(x, y, width, height, 3);
    dc.SetBrush(fill);
    // The caption, without the blanks it is stored with, inside its key:
    // a smaller font where the key is too narrow for it.
    wxString shown = caption;
    shown.Trim(false).Trim(true);
    const wxFont font = dc.GetFont();
    wxFont smaller = font.IsOk() ? font : *wxNORMAL_FONT;
    wxSize text = dc.GetTextExtent(shown);
    while (text.x > width - 4 && smaller.GetPointSize() > kSmallestPoints) {
        smaller.SetPointSize(smaller.GetPointSize() - 1);
        dc.SetFont(smaller);
        text = dc.GetTextExtent(shown);
    }
    dc.DrawText(shown, x + (width - text.x) / 2, y + (height - text.y) / 2);
    dc.SetFont(font);
}

void CKey::Refresh(wxWindow& window) const
{
    // One pixel around the key: the outline's pen may reach past the edge.
    window.RefreshRect(wxRect(x - 1, y - 1, width + 2, height + 2), false);
}
