/*
 * Gives a list control window-style calls: visibility, position and rectangles go to CControlOps,
 * while text passes through CControlText in both directions.
 */
#include "ui/wxListCtrlEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxListCtrlEx::~wxListCtrlEx() = default;

int wxListCtrlEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxListCtrlEx::SetWindowText(String text, CodePage page)
{
    // This is the control's own label; list items and column headings stay as they are.
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxListCtrlEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

// The unnamed window argument is not forwarded, so it has no effect.
int wxListCtrlEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxListCtrlEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxListCtrlEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
