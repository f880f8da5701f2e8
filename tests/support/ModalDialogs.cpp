/*
 * Finds the open modal dialogs by walking the toolkit's list of top-level windows; no list of its
 * own is kept, so each answer reflects the moment of the call.
 */
#include "ModalDialogs.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>

bool ModalDialogs::AnyOpen()
{
    return Innermost() != nullptr;
}

wxDialog* ModalDialogs::Innermost(bool onScreen)
{
    // Windows join the list as they are created, so the search from its end meets the newest
    // dialog first.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog != nullptr && dialog->IsModal() && (!onScreen || dialog->IsShownOnScreen()))
            return dialog;
    }
    return nullptr;
}

bool ModalDialogs::EndInnermost(int code)
{
    wxDialog* dialog = Innermost();
    if (dialog == nullptr)
        return false;
    dialog->EndModal(code);
    return true;
}

void ModalDialogs::EndAll(int code)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal())
            dialog->EndModal(code);
    }
}

std::string ModalDialogs::ClassName(const wxWindow& window)
{
    return wxString(window.GetClassInfo()->GetClassName()).utf8_string();
}
