/*
 * Passes the card's description between processes in one environment variable and finds that card
 * again among a backend's slots. Export() and Imported() share one field order, so they must
 * change together.
 */
#include "bench/BenchCard.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {
constexpr const char* kVariable = "QOMET_BENCH_CARD";
}

void BenchCard::Export() const
{
    // Reading splits at whitespace, so a serial, label or fingerprint that is empty or holds a
    // space would shift the fields after it.
    const std::string text = serial + " " + label + " " + fingerprint + " " + std::to_string(reader);
    ::setenv(kVariable, text.c_str(), 1);
}

std::optional<BenchCard> BenchCard::Imported()
{
    const char* text = std::getenv(kVariable);
    if (!text)
        return std::nullopt;
    BenchCard card;
    std::istringstream in(text);
    if (!(in >> card.serial >> card.label >> card.fingerprint >> card.reader))
        return std::nullopt;
    return card;
}

std::optional<CK_SLOT_ID> BenchCard::BackendSlot(CK_FUNCTION_LIST* backend) const
{
    CK_ULONG count = 0;
    if (backend->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return std::nullopt;
    std::vector<CK_SLOT_ID> slots(count);
    if (backend->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
        return std::nullopt;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (backend->C_GetTokenInfo(slots[i], &info) != CKR_OK)
            continue;
        // The serial number is a fixed field padded with blanks and without a terminator: "12AB"
        // and its padding become "12AB", and an all-blank field becomes empty.
        std::string text(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
        text.erase(text.find_last_not_of(' ') + 1);
        if (text == serial)
            return slots[i];
    }
    return std::nullopt;
}
