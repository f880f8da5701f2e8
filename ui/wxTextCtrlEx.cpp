#include "ui/wxTextCtrlEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxTextCtrlEx::~wxTextCtrlEx() = default;

int wxTextCtrlEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxTextCtrlEx::SetWindowText(String text, CodePage page)
{
    const wxString shown = CControlText::ToWx(text, page);
    SetLabel(shown);
    SetValue(shown);
    return 1;
}

void wxTextCtrlEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetValue());
}

int wxTextCtrlEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxTextCtrlEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxTextCtrlEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
