/*
 * Converts incoming text once for both label and value, but reads back only the value.
 */
#include "ui/wxTextCtrlEx.h"

int wxTextCtrlEx::SetWindowText(String text, CodePage page)
{
    const wxString shown = CControlText::ToWx(text, page);
    SetLabel(shown);
    // SetValue also raises a text event, so bound handlers run during this call.
    SetValue(shown);
    return 1;
}

void wxTextCtrlEx::GetWindowText(String& text)
{
    text = CControlText::FromWx(GetValue());
}
