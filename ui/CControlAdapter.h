#pragma once

#include "text/CodePage.h"
#include "text/String.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/Rectangle.h"

// A wx control with the window-style calls of the dialogs. Default-constructed
// with its dialog, then created with Base::Create. Text policy: see
// ui/CControlText.h (pass the code page the text is in; catalogue = UTF-8).
template <typename Base>
class CControlAdapter : public Base {
public:
    using Base::GetClientRect;

    // 0 hides, any other value shows; returns 1.
    int ShowWindow(int command) { return CControlOps::ShowWindow(*this, command); }

    // Sets the label; returns 1.
    int SetWindowText(String text, CodePage page = CodePage::Utf8)
    {
        this->SetLabel(CControlText::ToWx(text, page));
        return 1;
    }

    // The label as UTF-8.
    void GetWindowText(String& text) { text = CControlText::FromWx(this->GetLabel()); }

    // insertAfter is ignored; flags 0x1 keep the size, 0x2 keep the position.
    // Parent-relative. Returns 1.
    int SetWindowPos(wxWindow*, int x, int y, int cx, int cy, unsigned int flags)
    {
        return CControlOps::SetWindowPos(*this, x, y, cx, cy, flags);
    }

    // Parent-relative position, full size. Returns 0.
    int GetWindowRect(Rectangle* rect) { return CControlOps::GetWindowRect(*this, rect); }

    // Screen position, full size. Returns 0.
    int GetClientRect(Rectangle* rect) { return CControlOps::GetClientRect(*this, rect); }
};
