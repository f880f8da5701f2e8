/*
 * Offers the same window-style calls on a separator line, with CControlOps handling visibility and
 * geometry and the wx label holding the text.
 */
#include "ui/wxStaticLineEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxStaticLineEx::~wxStaticLineEx() = default;

int wxStaticLineEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxStaticLineEx::SetWindowText(String text, CodePage page)
{
    // A static line draws no caption, so this text matters only to code that reads the label back.
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxStaticLineEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

int wxStaticLineEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxStaticLineEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxStaticLineEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
