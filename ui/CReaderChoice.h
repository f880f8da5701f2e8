#pragma once

#include "card/PKCS11/IReaderChoice.h"

// The reader choice as the user meets it: the reader dialog, modal and
// without an owner window.
class CReaderChoice : public IReaderChoice {
public:
    int Choose(const std::vector<std::string>& readers, const std::vector<std::string>& labels,
               const Relist& relist) override;
};
