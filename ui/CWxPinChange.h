#pragma once

#include "keys/IPinChange.h"

// The PIN change in the PIN dialog.
class CWxPinChange : public IPinChange {
public:
    bool AskPinChange(const PinRule& rule, CSecretString& current, CSecretString& next) override;
};
