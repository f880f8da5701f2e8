#pragma once

#include "text/CSecretString.h"

#include <functional>

// The card PIN an operation on the card logs in with: one window, shown again
// for every try the operation asks for.
class IPinPrompt {
public:
    // One try with the PIN typed, or with null when the customer cancelled;
    // true asks once more.
    using Try = std::function<bool(const CSecretString* pin)>;

    virtual ~IPinPrompt() = default;
    virtual void AskPin(const Try& tryPin) = 0;
};
