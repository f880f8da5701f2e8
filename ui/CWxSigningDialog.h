/*
 * Offers the signing dialog to the key services through ISigningDialog, with separate entries for
 * orders and logins.
 */
#pragma once

#include "keys/ISigningDialog.h"

class CSignDlg;

// Orders and logins signed in the signing dialog.
class CWxSigningDialog : public ISigningDialog {
public:
    void SignOrder(CKeysStorage& registry, const char* orderHex, const char* acceptableKeys,
                   const char* preferredKey, SigningOutcome& outcome) override;
    void SignLogin(CKeysStorage& registry, const LoginToSign& login,
                   SigningOutcome& outcome) override;

private:
    // Shows a dialog that is already set up and fills the outcome except for prepared, which the
    // callers write beforehand.
    static void Run(CSignDlg& dialog, SigningOutcome& outcome);
};
