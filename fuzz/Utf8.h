/*
 * Walks a byte string one UTF-8 sequence at a time and counts code points, giving up with -1 at
 * the first malformed, overlong, surrogate or out-of-range one. An empty string counts 0.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Counts the characters of `text`; -1 when it is not valid UTF-8.
inline long Utf8Characters(const std::string& text)
{
    // Indexed by the number of continuation bytes: the smallest value that needs that length. C0
    // 80 decodes to 0, below 0x80, and so fails as overlong.
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    long characters = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t value = lead;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                extra = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                extra = 2;
            } else if ((lead & 0xF8) == 0xF0) {
                extra = 3;
            } else {
                return -1;
            }
            value = lead & (0x3Fu >> extra);
        }
        // Checked before the continuation bytes are read, so text[i + k] stays inside the string.
        if (text.size() - i <= extra) {
            return -1;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return -1;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return -1;
        }
        i += extra + 1;
        ++characters;
    }
    return characters;
}

}  // namespace fuzz
