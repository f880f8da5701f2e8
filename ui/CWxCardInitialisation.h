#pragma once

#include "keys/ICardInitialisation.h"

// A blank card's first PIN in the first-PIN dialog.
class CWxCardInitialisation : public ICardInitialisation {
public:
    bool AskFirstPin(const PinRule& rule, CSecretString& pin) override;
};
