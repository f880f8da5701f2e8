#include "codes/Hex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

std::string Hex::Encode(const unsigned char* bytes, size_t count)
{
    if (!bytes)
        return std::string();
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i)
        EncodeByte(&text[2 * i], bytes[i]);
    return text;
}

std::string Hex::Encode(const std::vector<unsigned char>& bytes)
{
    return Encode(bytes.data(), bytes.size());
}

std::string Hex::Encode(const std::string& bytes)
{
    return Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void Hex::EncodeByte(char* place, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    place[0] = kDigits[byte >> 4];
    place[1] = kDigits[byte & 0x0F];
}

namespace {

constexpr unsigned kNotAPair = 0x100;

// Two characters as one 16-bit load of them reads them.
constexpr unsigned PairIndex(unsigned first, unsigned second)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return first << 8 | second;
#else
    return first | second << 8;
#endif
}

// The byte of every two characters, looked up by both at once; kNotAPair
// when either is not a digit.
constexpr std::array<uint16_t, 65536> PairValues()
{
    constexpr std::array<unsigned char, 256> digits = hex_table::DigitValues();
    std::array<uint16_t, 65536> values{};
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned high = digits[first];
            const unsigned low = digits[second];
            values[PairIndex(first, second)] = static_cast<uint16_t>(
                high == Hex::kNotADigit || low == Hex::kNotADigit ? kNotAPair : high << 4 | low);
        }
    }
    return values;
}

// Filled when the library loads: 65 536 entries are past what clang lets a
// constant expression take.
const std::array<uint16_t, 65536> kPairValues = PairValues();

}  // namespace

bool Hex::DecodeInto(const char* text, size_t pairs, unsigned char* bytes)
{
    // One look-up a byte and no branch for it: a pair that is not hex sets
    // kNotAPair in `bad`, which is looked at once a block, so a long text
    // runs straight through and a wrong one still stops near its fault.
    constexpr size_t kBlock = 4096;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    while (pairs > 0) {
        const size_t count = std::min(pairs, kBlock);
        unsigned bad = 0;
        for (size_t i = 0; i < count; ++i) {
            uint16_t pair;
            std::memcpy(&pair, in + 2 * i, sizeof(pair));
            const unsigned value = kPairValues[pair];
            bad |= value;
            bytes[i] = static_cast<unsigned char>(value);
        }
        if (bad & kNotAPair)
            return false;
        in += 2 * count;
        bytes += count;
        pairs -= count;
    }
    return true;
}

std::optional<std::vector<unsigned char>> Hex::Decode(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 2);
    if (!DecodeInto(text.data(), bytes.size(), bytes.data()))
        return std::nullopt;
    return bytes;
}
