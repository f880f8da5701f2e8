#include "ui/CKey.h"

#include <wx/dc.h>
#include <wx/window.h>

bool CKey::Clicked(const wxPoint& p) const
{
    return x < p.x && p.x < x + width && y < p.y && p.y < y + height;
}

void CKey::Draw(wxDC& dc) const
{
    dc.SetPen(wxPen(pressed ? *wxWHITE : *wxBLACK, 1, wxPENSTYLE_SOLID));
    dc.DrawRoundedRectangle(x, y, width, height, 3);
    dc.DrawText(caption, x + 1, y);
}

void CKey::Refresh(wxWindow& window) const
{
    // One pixel around the key: the outline's pen may reach past the edge.
    window.RefreshRect(wxRect(x - 1, y - 1, width + 2, height + 2), false);
}
