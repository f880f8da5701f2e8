#include "bridge/event/JavaScriptEscape.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes one character at `p`, moving `p` past it; invalid or overlong
// sequences and surrogates give U+FFFD for their first byte.
uint32_t NextCodePoint(const unsigned char*& p)
{
    const unsigned char lead = *p;
    int extra;
    uint32_t value;
    // The smallest value that needs this many bytes; a lower one is overlong. C0 AF decodes to
    // 0x2F, below 0x80, and is refused.
    uint32_t minimum;
    if (lead < 0x80) {
        ++p;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++p;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        if (!IsContinuation(p[i])) {  // also stops at the terminating NUL
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh: C3 41 gives U+FFFD and then A.
            ++p;
            return kReplacement;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++p;
        return kReplacement;
    }
    p += extra + 1;
    return value;
}

bool IsAsciiLetterOrDigit(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendUnit(std::string& out, uint32_t unit)
{
    // Room for six characters and the NUL, so a unit must not exceed 0xFFFF.
    char escaped[7];
    std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(unit));
    out += escaped;
}

}  // namespace

std::string escapeForJavaScript(const char* text)
{
    std::string out;
    if (!text) {
        return out;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const uint32_t c = NextCodePoint(p);
        if (IsAsciiLetterOrDigit(c)) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            const uint32_t v = c - 0x10000;
            AppendUnit(out, 0xD800 + (v >> 10));
            AppendUnit(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnit(out, c);
        }
    }
    return out;
}
