#pragma once

#include "text/String.h"

// One registered key: the page's name for it, the label it carries on the
// card (Windows-1250), and the fingerprint that identifies its key pair.
class CKeyStorage {
public:
    static constexpr unsigned char kKindNotSet = 255;
    static constexpr unsigned char kKindCard = 10;

    CKeyStorage() = default;
    virtual ~CKeyStorage() = default;

    // 1 and no change when any text is null or empty; otherwise 0.
    int SetKeyCKeyStorage(const char* newName, const char* newLabel, const char* newFingerprint,
                          unsigned char newKind);

    String name;
    String label;
    String fingerprint;
    unsigned char kind = kKindNotSet;
    int listIndex = -1;  // position in the signing dialog's key list
};
