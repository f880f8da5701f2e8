#pragma once

#include "keys/IPinPrompt.h"

// The card PIN in the password dialog, the same window for every try.
class CWxPinPrompt : public IPinPrompt {
public:
    void AskPin(const Try& tryPin) override;
};
