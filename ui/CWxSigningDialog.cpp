#include "ui/CWxSigningDialog.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CSignDlg.h"

namespace {
constexpr int kSignDialogId = 210;
const wxSize kSignDialogSize(279, 277);
}  // namespace

void CWxSigningDialog::SignOrder(CKeysStorage& registry, const char* orderHex,
                                 const char* acceptableKeys, const char* preferredKey,
                                 SigningOutcome& outcome)
{
    CSignDlg dialog(nullptr, kSignDialogId, wxGetTranslation("SignDlg"), wxDefaultPosition,
                    kSignDialogSize);
    // The signing step decodes the order only outside login mode, so the mode is settled before
    // SetKeys.
    dialog.loginMode = false;
    outcome.prepared = dialog.SetKeys(&registry, orderHex, acceptableKeys, preferredKey);
    if (outcome.prepared != rc::kOk)
        return;
    dialog.operation = KeyOpSign;
    dialog.directSigning = false;
    Run(dialog, outcome);
}

void CWxSigningDialog::SignLogin(CKeysStorage& registry, const LoginToSign& login,
                                 SigningOutcome& outcome)
{
    CSignDlg dialog(nullptr, kSignDialogId, wxGetTranslation("SignDlg"), wxDefaultPosition,
                    kSignDialogSize);
    outcome.prepared = dialog.SetKeys(&registry, "", login.acceptableKeys, login.preferredKey);
    if (outcome.prepared != rc::kOk)
        return;
    dialog.loginMode = true;
    dialog.randomChallenge = login.randomChallenge;
    dialog.loginText = String(login.login);
    dialog.nameText = String(login.surnameAndName);
    dialog.dateText = String(login.dateTime);
    dialog.SetText2Sign(login.data, login.dataLength);
    dialog.directSigning = false;
    dialog.operation = KeyOpSign;
    dialog.loginDetails = true;
    dialog.loginLayout = 1;
    Run(dialog, outcome);
    // The bytes were borrowed from login, not copied, so they are withdrawn once the dialog has
    // run; they must stay valid until then.
    dialog.SetText2Sign(nullptr, 0);
}

void CWxSigningDialog::Run(CSignDlg& dialog, SigningOutcome& outcome)
{
    outcome.confirmed = dialog.ShowModal() == rc::kDialogOk;
    outcome.result = dialog.result;
    outcome.signature = dialog.signature;
    outcome.chosenKey = dialog.chosenKeyName;
}
