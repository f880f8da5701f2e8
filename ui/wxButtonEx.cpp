/*
 * Gives a wxButton window calls in the Win32 manner. Showing, placing and measuring are passed on
 * to CControlOps, while label text is converted by CControlText on its way in and out.
 */
#include "ui/wxButtonEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxButtonEx::~wxButtonEx() = default;

int wxButtonEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

// The result is 1 whatever the text, so it tells a caller nothing about the conversion.
int wxButtonEx::SetWindowText(String text, CodePage page)
{
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxButtonEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

// The window argument is ignored, so it has no effect on the stacking order.
int wxButtonEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxButtonEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxButtonEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
