#pragma once

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>

// The benchmark's throw-away card as every part of one run sees it: made
// once by the first process, handed to the processes it starts through
// QOMET_BENCH_CARD (the card's folders travel in SOFTHSM2_CONF and
// QOMET_PKCS11_STATE).
struct BenchCard {
    std::string serial;
    std::string label;        // the key pair's label: its fingerprint text
    std::string fingerprint;
    CK_SLOT_ID reader = 0;    // our module's slot

    void Export() const;
    static std::optional<BenchCard> Imported();

    // The backend slot that holds the card, from the backend's own list.
    std::optional<CK_SLOT_ID> BackendSlot(CK_FUNCTION_LIST* backend) const;
};
