#pragma once

#include "text/CSecretString.h"

// The first PIN of a blank card (which the window has the customer type
// twice). False when the customer cancelled.
class ICardInitialisation {
public:
    virtual ~ICardInitialisation() = default;
    virtual bool AskFirstPin(CSecretString& pin) = 0;
};
