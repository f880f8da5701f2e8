#include "ui/CWxCardInitialisation.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CPinPukDlg.h"

namespace {
constexpr int kPinPukDialogId = 10000;
}  // namespace

bool CWxCardInitialisation::AskFirstPin(const PinRule& rule, CSecretString& pin)
{
    CPinPukDlg dialog(nullptr, kPinPukDialogId, wxGetTranslation("PinPukDlg"), wxDefaultPosition,
                      wxSize(135, 165));
    dialog.rule = rule;
    if (dialog.ShowModal() != rc::kDialogOk)
        return false;
    pin = dialog.newText;
    return true;
}
