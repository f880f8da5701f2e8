/*
 * Lets a radio button be shown, moved, measured and captioned through window-style calls, with
 * CControlOps doing the geometry and CControlText the text conversion.
 */
#include "ui/wxRadioButtonEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxRadioButtonEx::~wxRadioButtonEx() = default;

int wxRadioButtonEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxRadioButtonEx::SetWindowText(String text, CodePage page)
{
    // In a label an ampersand marks the mnemonic: "&Yes" shows as Yes, and "&&" gives a literal
    // ampersand.
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxRadioButtonEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

int wxRadioButtonEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxRadioButtonEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxRadioButtonEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
