/*
 * Encodes code points as UTF-8, finds where a text stops being valid and repairs bad texts.
 * SequenceAt holds the rules of validity for both FirstInvalid and Repaired, so what one accepts
 * the other keeps. FirstInvalid also skips ahead with AsciiRun, and Repaired puts in its
 * replacement characters through Append.
 */
#include "codes/Utf8.h"

#include <cstring>

void Utf8::Append(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // The top 4 bits, then two groups of 6: U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf8::Of(uint32_t code)
{
    std::string out;
    Append(out, code);
    return out;
}

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The length of the valid sequence at `at`, or 0.
size_t SequenceAt(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as invalid.
    const auto follows = [&](size_t i) { return at + i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out, as they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!follows(1) || !follows(2))
            return 0;
        const unsigned char second = byte(1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0;  // overlong, or a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        // F0 needs a second byte from 90 up to reach U+10000, and F4 90 80 80 would already be
        // 0x110000.
        const unsigned char second = byte(1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;  // overlong, or above U+10FFFF
        return 4;
    }
    return 0;
}

// Eight bytes at once while they are ASCII: messages are mostly ASCII.
size_t AsciiRun(std::string_view text, size_t at)
{
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    // Stops before a word with a non-ASCII byte, or with fewer than eight bytes left; SequenceAt
    // then takes over one character at a time.
    while (at + 8 <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (word & kHighBits)
            break;
        at += 8;
    }
    return at;
}

}  // namespace

size_t Utf8::FirstInvalid(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        at = AsciiRun(text, at);
        // A run can stop exactly at the end, and SequenceAt reads its first byte without a bound
        // check.
        if (at == text.size())
            break;
        const size_t length = SequenceAt(text, at);
        if (length == 0)
            return at;
        at += length;
    }
    return text.size();
}

std::string Utf8::Repaired(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = SequenceAt(text, at);
        if (length == 0) {
            Append(out, kReplacement);
            // Only one byte is skipped, so a good character after a broken lead survives: E2 82 41
            // becomes two U+FFFD and an A.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
