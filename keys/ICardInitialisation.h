#pragma once

#include "keys/PinRule.h"
#include "text/CSecretString.h"

// The first PIN of a blank card (which the window has the customer type
// twice, and which keeps `rule`). False when the customer cancelled.
class ICardInitialisation {
public:
    virtual ~ICardInitialisation() = default;
    virtual bool AskFirstPin(const PinRule& rule, CSecretString& pin) = 0;
};
