/*
 * Gives a wxComboBox window calls in the Win32 manner. Showing, placing and measuring are passed
 * on to CControlOps, while text is converted by CControlText.
 */
#include "ui/wxComboBoxEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxComboBoxEx::~wxComboBoxEx() = default;

int wxComboBoxEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

// Text is written to and read from the control's label; the item list and selection calls are not
// used here.
int wxComboBoxEx::SetWindowText(String text, CodePage page)
{
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxComboBoxEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

// The window argument is ignored; the remaining ones reach CControlOps unchanged.
int wxComboBoxEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxComboBoxEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxComboBoxEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
