#pragma once

#include "keys/PinRule.h"
#include "text/CSecretString.h"

// The PIN change: the card's current PIN and the new one (which the window
// has the customer type twice, and which keeps `rule`). False when the
// customer cancelled.
class IPinChange {
public:
    virtual ~IPinChange() = default;
    virtual bool AskPinChange(const PinRule& rule, CSecretString& current, CSecretString& next) = 0;
};
