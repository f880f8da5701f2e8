#pragma once

#include "keys/ICardInitialisation.h"
#include "keys/IMessages.h"
#include "keys/IPinChange.h"
#include "keys/IPinPrompt.h"
#include "keys/ISigningDialog.h"
#include "keys/PromptFunction.h"

// The windows the key services open, wired by whoever builds the registry.
// Any may stay null: an operation that needs a missing window ends as
// cancelled (8) without asking, and a missing message box is not shown.
struct KeyDialogs {
    IMessages* messages = nullptr;  // boxes with no owner window
    IPinPrompt* pinPrompt = nullptr;
    IPinChange* pinChange = nullptr;
    ICardInitialisation* cardInitialisation = nullptr;
    ISigningDialog* signingDialog = nullptr;
    PromptFunction promptFunction = nullptr;  // the key operation's PIN
};
