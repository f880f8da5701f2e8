#pragma once

#include "text/CSecretString.h"

// The PIN change: the card's current PIN and the new one (which the window
// has the customer type twice). False when the customer cancelled.
class IPinChange {
public:
    virtual ~IPinChange() = default;
    virtual bool AskPinChange(CSecretString& current, CSecretString& next) = 0;
};
