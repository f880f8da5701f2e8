#pragma once

#include <wx/stattext.h>

#include "ui/CControlAdapter.h"

class wxStaticTextEx : public CControlAdapter<wxStaticText> {
public:
    // Gives the text the dialogs' 12-point font, then sets it; returns 1.
    int SetWindowText(String text, CodePage page = CodePage::Utf8);
};
