/*
 * Converts between bytes and Base64 text framed by fixed begin and end lines. Both directions look
 * up the frame by kind first, and set outLength only on success. Encoding works out the full size
 * before it writes anything, while decoding checks the room left at each character.
 */
#include "codes/Pem.h"

#include <cstdio>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Armour {
    const char* begin;
    const char* end;
};

const Armour kArmours[] = {
    {"-----BEGIN NEW CERTIFICATE REQUEST-----", "\n-----END NEW CERTIFICATE REQUEST-----\n"},
    {"-----BEGIN CERTIFICATE-----", "\n-----END CERTIFICATE-----\n"},
};

const Armour* ArmourOf(int kind)
{
    if (kind != 1 && kind != 2)
        return nullptr;
    return &kArmours[kind - 1];
}

// Characters the armoured form of `length` bytes takes.
size_t EncodedSize(const Armour& armour, size_t length)
{
    const size_t groups = (length + 2) / 3;
    // A line holds 16 groups, that is 64 characters for 48 bytes, and is led by its own line feed.
    // For 100 bytes that makes 34 groups, 136 characters and 3 line feeds; the line feed before
    // the end line belongs to armour.end.
    const size_t lineFeeds = (groups + 15) / 16;
    return std::strlen(armour.begin) + groups * 4 + lineFeeds + std::strlen(armour.end);
}

int ValueOf(char c)
{
    // strchr also matches the terminating zero, which would give a zero byte the value 64.
    const char* at = c != '\0' ? std::strchr(kAlphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kAlphabet) : -1;
}

}  // namespace

int pem_encod(const unsigned char* data, unsigned int length, char* out, int& outLength, int kind)
{
    const Armour* armour = ArmourOf(kind);
    if (armour == nullptr)
        return 1;
    // The writes below are not checked one by one, so they depend on this test. Empty data passes
    // and gives the two frame lines alone.
    if (out == nullptr || outLength < 0 || (length > 0 && data == nullptr)
        || EncodedSize(*armour, length) > static_cast<size_t>(outLength))
        return 2;

    char* p = out;
    const size_t beginLength = std::strlen(armour->begin);
    std::memcpy(p, armour->begin, beginLength);
    p += beginLength;

    unsigned int offset = 0;
    for (; offset + 3 <= length; offset += 3) {
        if (offset % 48 == 0)
            *p++ = '\n';
        const unsigned char* g = data + offset;
        *p++ = kAlphabet[g[0] >> 2];
        *p++ = kAlphabet[((g[0] & 0x03) << 4) | (g[1] >> 4)];
        *p++ = kAlphabet[((g[1] & 0x0F) << 2) | (g[2] >> 6)];
        *p++ = kAlphabet[g[2] & 0x3F];
    }
    const unsigned int left = length - offset;
    if (left > 0) {
        // The rest may open a new line: with 49 bytes, 48 fill the first line and the last one
        // starts the second.
        if (offset % 48 == 0)
            *p++ = '\n';
        const unsigned char* g = data + offset;
        *p++ = kAlphabet[g[0] >> 2];
        if (left == 1) {
            *p++ = kAlphabet[(g[0] & 0x03) << 4];
            *p++ = '=';
        } else {
            *p++ = kAlphabet[((g[0] & 0x03) << 4) | (g[1] >> 4)];
            *p++ = kAlphabet[(g[1] & 0x0F) << 2];
        }
        *p++ = '=';
    }

    const size_t endLength = std::strlen(armour->end);
    std::memcpy(p, armour->end, endLength);
    p += endLength;
    outLength = static_cast<int>(p - out);
    return 0;
}

int pem_decod(const char* text, unsigned int length, unsigned char* out, int& outLength, int kind)
{
    const Armour* armour = ArmourOf(kind);
    if (armour == nullptr)
        return 4;
    // The text ends at its length or at a zero byte, whichever comes first.
    const size_t textLength = text != nullptr ? strnlen(text, length) : 0;
    const size_t beginLength = std::strlen(armour->begin);
    if (textLength < beginLength)
        return 1;

    size_t start = 0;
    bool found = false;
    // A begin line that closes the text, with nothing after it, counts as not found.
    for (; start < textLength - beginLength; ++start) {
        if (std::memcmp(text + start, armour->begin, beginLength) == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return 3;

    const int capacity = outLength;
    if (out == nullptr || capacity < 1)
        return 2;
    // The loop ORs bits into the output, so it has to start from zeros.
    std::memset(out, 0, static_cast<size_t>(capacity));

    // shift is how far the next value moves left to open a new byte; it runs 2, 4, 6, 0 through a
    // group, and at 0 the value only completes the last byte. "TWFu" has the values 19, 22, 5 and
    // 46: 19 << 2 | 22 >> 4 is 77, then come 97 and 110.
    int shift = 2;
    int count = 0;
    char stop = '\0';
    for (size_t i = start + beginLength; i < textLength; ++i) {
        // This also runs before the closing '-' or '=' is read, so 3 unpadded bytes followed by an
        // end line need a capacity of 5.
        if (count == capacity - 1) {
            std::fputs("ERROR_TO_SMALL_OUTPUT_BUFFER\n", stdout);
            return 2;
        }
        const char c = text[i];
        const int v = ValueOf(c);
        if (v >= 0) {
            if (shift != 2)
                out[count - 1] |= static_cast<unsigned char>(v >> ((8 - shift) % 8));
            if (shift != 0) {
                out[count] |= static_cast<unsigned char>((v << shift) & 0xFF);
                ++count;
            }
            shift = (shift + 2) % 8;
        }
        if (c == '-' || c == '=') {
            stop = c;
            break;
        }
    }

    // Padding leaves one byte opened but not completed: "TQ==" has count 2 at the first '=' and
    // yields 1 byte. A '=' before any Base64 character gives -1, which is raised to 0 below.
    if (stop == '=')
        --count;
    else if (stop == '\0' && shift != 2)
        --count;  // the text ended inside a group: only completed bytes count
    outLength = count < 0 ? 0 : count;
    return 0;
}
