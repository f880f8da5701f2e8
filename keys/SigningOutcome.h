#pragma once

#include "codes/ResultCode.h"
#include "text/String.h"

#include <vector>

// How the signing dialog ended.
struct SigningOutcome {
    int prepared = rc::kOk;   // not 0: the dialog could not be filled and was never shown
    bool confirmed = false;   // it ended through its signing button
    int result = rc::kCancelled;          // the signing step's code
    std::vector<unsigned char> signature; // empty unless result is 0
    String chosenKey;                     // empty when no key was chosen
};
