#pragma once

#include "keys/PinRule.h"
#include "text/CSecretString.h"
#include "text/String.h"

class wxWindow;

// What the new-PIN windows say of the rule, in the current language, and
// their check of a new PIN against it.
class CPinRuleText {
public:
    // "The PIN must have 4 to 16 characters."
    static String Text(const PinRule& rule);
    // False, after a box over `owner` that states the rule, when `pin`
    // breaks it.
    static bool Check(wxWindow& owner, const PinRule& rule, const CSecretString& pin);
};
