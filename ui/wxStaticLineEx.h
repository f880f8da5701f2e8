#pragma once

#include <wx/statline.h>

#include "text/CodePage.h"
#include "text/String.h"
#include "ui/Rectangle.h"

// wxStaticLine with the window-style calls of the dialogs. Default-constructed
// with its dialog, then created with wxStaticLine::Create. Text policy: see
// ui/CControlText.h (pass the code page the text is in; catalogue = UTF-8).
class wxStaticLineEx : public wxStaticLine {
public:
    wxStaticLineEx() = default;
    ~wxStaticLineEx() override;

    using wxStaticLine::GetClientRect;

    // 0 hides, any other value shows; returns 1.
    int ShowWindow(int command);
    // Returns 1.
    int SetWindowText(String text, CodePage page = CodePage::Utf8);
    // The control's text as UTF-8.
    void GetWindowText(String& text);
    // insertAfter is ignored; flags 0x1 keep the size, 0x2 keep the position.
    // Parent-relative. Returns 1.
    int SetWindowPos(wxWindow* insertAfter, int x, int y, int cx, int cy, unsigned int flags);
    // Parent-relative position, full size. Returns 0.
    int GetWindowRect(Rectangle* rect);
    // Screen position, full size. Returns 0.
    int GetClientRect(Rectangle* rect);
};
