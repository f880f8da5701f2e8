/*
 * Wraps a group box in window-style calls, passing itself to CControlOps for visibility and
 * geometry and converting its title through CControlText.
 */
#include "ui/wxStaticBoxEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxStaticBoxEx::~wxStaticBoxEx() = default;

int wxStaticBoxEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxStaticBoxEx::SetWindowText(String text, CodePage page)
{
    // The label of a static box is the title drawn on its frame.
    SetLabel(CControlText::ToWx(text, page));
    // The result is a constant 1 and says nothing about the conversion.
    return 1;
}

void wxStaticBoxEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

int wxStaticBoxEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxStaticBoxEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxStaticBoxEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
