/*
 * Gives a wxBitmapButton window calls in the Win32 manner. Showing, placing and measuring are
 * passed on to CControlOps with the control itself, while label text goes through CControlText,
 * which converts it from the given code page.
 */
#include "ui/wxBitmapButtonEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxBitmapButtonEx::~wxBitmapButtonEx() = default;

int wxBitmapButtonEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxBitmapButtonEx::SetWindowText(String text, CodePage page)
{
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

// The window argument is ignored; only position, size and flags are passed on.
int wxBitmapButtonEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxBitmapButtonEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxBitmapButtonEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
