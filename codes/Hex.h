#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

    // 0-15 for 0-9, A-F and a-f; kNotADigit otherwise. Inline: an order's
    // hex is decoded a character at a time.
    static unsigned char DigitValue(char c)
    {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned char>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned char>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned char>(c - 'a' + 10);
        return kNotADigit;
    }
    // The bytes of a text of digit pairs (either case); nothing for an odd
    // length or a character that is not a digit. The empty text gives no bytes.
    static std::optional<std::vector<unsigned char>> Decode(const std::string& text);
};
