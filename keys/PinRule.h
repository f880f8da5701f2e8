#pragma once

#include <cstddef>

// What a new PIN must be on the card at hand: its length in characters, as
// the token layer and the card allow. The windows that take a new PIN say it
// and refuse a PIN that breaks it before they close.
struct PinRule {
    size_t minLength = 4;
    size_t maxLength = 16;

    bool Allows(size_t length) const { return length >= minLength && length <= maxLength; }
};
