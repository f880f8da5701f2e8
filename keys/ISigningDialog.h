#pragma once

#include "keys/LoginToSign.h"
#include "keys/SigningOutcome.h"

class CKeysStorage;

// The signing dialog: the customer chooses one of the registry's keys, reads
// what he signs and types the PIN; the dialog runs the signing step itself.
class ISigningDialog {
public:
    virtual ~ISigningDialog() = default;
    // An order (hex of its text) to be signed with one of acceptableKeys,
    // preferredKey chosen first.
    virtual void SignOrder(CKeysStorage& registry, const char* orderHex, const char* acceptableKeys,
                           const char* preferredKey, SigningOutcome& outcome) = 0;
    virtual void SignLogin(CKeysStorage& registry, const LoginToSign& login,
                           SigningOutcome& outcome) = 0;
};
