#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8, the one encoder of characters into bytes: the display's texts and
// the page's event literals are written with it.
class Utf8 {
public:
    Utf8() = delete;

    // Appends the UTF-8 bytes of the code point `code` (up to U+10FFFF).
    static void Append(std::string& out, uint32_t code);
    // The UTF-8 bytes of the code point `code`.
    static std::string Of(uint32_t code);

    // Where `text` stops being UTF-8 (shortest forms, no surrogates, up to
    // U+10FFFF); its size when it is UTF-8 throughout.
    static size_t FirstInvalid(std::string_view text);
    static bool IsValid(std::string_view text) { return FirstInvalid(text) == text.size(); }
    // `text` with U+FFFD for each byte that starts no valid sequence.
    static std::string Repaired(std::string_view text);
};
