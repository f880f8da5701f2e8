#include "ui/CWxCardInitialisation.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CPinPukDlg.h"

namespace {
constexpr int kPinPukDialogId = 10000;
}  // namespace

bool CWxCardInitialisation::AskFirstPin(CSecretString& pin)
{
    CPinPukDlg dialog(nullptr, kPinPukDialogId, wxGetTranslation("PinPukDlg"), wxDefaultPosition,
                      wxSize(135, 165));
    if (dialog.ShowModal() != rc::kDialogOk)
        return false;
    pin = dialog.newText;
    return true;
}
