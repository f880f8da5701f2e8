#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hex_table {

// Each byte's value as a hex digit, 255 for one that is none.
constexpr std::array<unsigned char, 256> DigitValues()
{
    std::array<unsigned char, 256> values{};
    for (unsigned c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                           : 255;
    }
    return values;
}

}  // namespace hex_table

// Bytes as upper-case hexadecimal text and back: how orders, signatures,
// fingerprints and card identifiers travel as text, in the plug-in, our
// module and the demo bank alike.
class Hex {
public:
    // What DigitValue gives for a character that is not a hex digit.
    static constexpr unsigned char kNotADigit = 255;

    Hex() = delete;

    static std::string Encode(const unsigned char* bytes, size_t count);
    static std::string Encode(const std::vector<unsigned char>& bytes);
    static std::string Encode(const std::string& bytes);
    // Writes the two upper-case digits of `byte` at `place`.
    static void EncodeByte(char* place, unsigned char byte);

    // 0-15 for 0-9, A-F and a-f; kNotADigit otherwise.
    static unsigned char DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }
    // The one decoder of hex: the `pairs` digit pairs (either case) at
    // `text` into as many bytes at `bytes`; false when a character is not a
    // digit (what `bytes` holds then is of no use).
    static bool DecodeInto(const char* text, size_t pairs, unsigned char* bytes);
    // The bytes of a text of digit pairs (either case); nothing for an odd
    // length or a character that is not a digit. The empty text gives no bytes.
    static std::optional<std::vector<unsigned char>> Decode(const std::string& text);

private:
    // Every byte's value as a digit, looked up rather than compared.
    static constexpr std::array<unsigned char, 256> kDigitValues = hex_table::DigitValues();
};
