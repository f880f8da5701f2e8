#pragma once

#include "keys/MessageKind.h"

// A catalogue message for the customer, in a box with one OK button over the
// window these messages belong to; it returns once the box is closed.
class IMessages {
public:
    virtual ~IMessages() = default;
    virtual void Show(int messageBase, MessageKind kind) = 0;
};
