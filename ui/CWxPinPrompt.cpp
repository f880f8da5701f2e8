#include "ui/CWxPinPrompt.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CPasswordDialog.h"

namespace {
constexpr int kPasswordDialogId = 201;
}  // namespace

void CWxPinPrompt::AskPin(const Try& tryPin)
{
    CPasswordDialog dialog(nullptr, kPasswordDialogId, wxGetTranslation("PASSWORD"),
                           wxDefaultPosition, wxSize(180, 40));
    for (bool again = true; again;) {
        dialog.password.clear();
        const bool confirmed = dialog.ShowModal() == rc::kDialogOk;
        const CSecretString pin(dialog.password);
        dialog.password.clear();
        again = tryPin(confirmed ? &pin : nullptr);
    }
}
