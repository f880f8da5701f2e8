#pragma once

#include "keys/KeyDialogs.h"
#include "ui/CWxCardInitialisation.h"
#include "ui/CWxMessages.h"
#include "ui/CWxPinChange.h"
#include "ui/CWxPinPrompt.h"
#include "ui/CWxSigningDialog.h"

// The key services' windows as the plug-in shows them, for wiring a registry.
class CWxKeyDialogs {
public:
    // Points a registry's dialogs at these windows, for as long as they live.
    void Wire(KeyDialogs& dialogs);

private:
    CWxMessages m_messages;
    CWxPinPrompt m_pinPrompt;
    CWxPinChange m_pinChange;
    CWxCardInitialisation m_cardInitialisation;
    CWxSigningDialog m_signingDialog;
};
