#include "ui/wxStaticTextEx.h"

#include "ui/CControlOps.h"
#include "ui/CControlText.h"

wxStaticTextEx::~wxStaticTextEx() = default;

int wxStaticTextEx::ShowWindow(int command)
{
    return CControlOps::ShowWindow(*this, command);
}

int wxStaticTextEx::SetWindowText(String text, CodePage page)
{
    SetFont(CControlOps::DialogFont());
    SetLabel(CControlText::ToWx(text, page));
    return 1;
}

void wxStaticTextEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetLabel());
}

int wxStaticTextEx::SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
{
    return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
}

int wxStaticTextEx::GetWindowRect(Rectangle* rect)
{
    return CControlOps::GetWindowRect(*this, rect);
}

int wxStaticTextEx::GetClientRect(Rectangle* rect)
{
    return CControlOps::GetClientRect(*this, rect);
}
