/*
 * Asks for a password in a modal dialog and hands it back as a C string in the caller's buffer,
 * along with the dialog's result.
 */
#include "ui/ShowPassDlg.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

#include "ui/CPasswordDialog.h"

int ShowPassDlg(int, char* label, char* out)
{
    CPasswordDialog dialog(nullptr, 201, wxGetTranslation("PASSWORD"), wxPoint(0, 0), wxSize(180, 40),
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    dialog.subject = String(label);
    dialog.password.clear();
    const int result = dialog.ShowModal();
    if (out) {
        // One byte is kept for the terminator, so out must have room for kPromptBufferSize bytes.
        const std::size_t length = std::min(dialog.password.size(), kPromptBufferSize - 1);
        std::memcpy(out, dialog.password.data(), length);
        out[length] = '\0';
    }
    return result;
}
