#include "ui/CWxPinChange.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CPinDlg.h"

namespace {
constexpr int kPinDialogId = 417;
}  // namespace

bool CWxPinChange::AskPinChange(const PinRule& rule, CSecretString& current, CSecretString& next)
{
    CPinDlg dialog(nullptr, kPinDialogId, wxGetTranslation("PIN"), wxPoint(0, 0), wxSize(118, 160));
    dialog.mode = 0;
    dialog.rule = rule;
    if (dialog.ShowModal() != rc::kDialogOk)
        return false;
    current = dialog.currentText;
    next = dialog.newText;
    return true;
}
