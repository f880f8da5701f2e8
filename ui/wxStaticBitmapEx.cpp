/*
 * Forwards window-style show, move and measure calls on a picture control to CControlOps, and
 * keeps its text in the wx label.
 */
#include "ui/wxStaticBitmapEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxStaticBitmapEx::~wxStaticBitmapEx() = default;

int wxStaticBitmapEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxStaticBitmapEx::SetWindowText(String text, CodePage page)
{
    // Only the label changes; the bitmap on display is left alone.
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxStaticBitmapEx::GetWindowText(String& text)
{
    // No page is taken here: the code page applies only when text is set.
    text = CControlText::FromWx(GetLabel());
}

int wxStaticBitmapEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxStaticBitmapEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxStaticBitmapEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
