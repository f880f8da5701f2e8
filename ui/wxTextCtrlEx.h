#pragma once

#include <wx/textctrl.h>

#include "ui/CControlAdapter.h"

// A text field shows and reads its value, not its label.
class wxTextCtrlEx : public CControlAdapter<wxTextCtrl> {
public:
    // Sets the label and the value; returns 1.
    int SetWindowText(String text, CodePage page = CodePage::Utf8);
    // The value (what was typed) as UTF-8.
    void GetWindowText(String& text);
};
