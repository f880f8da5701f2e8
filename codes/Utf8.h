#pragma once

#include <cstdint>
#include <string>

// UTF-8, the one encoder of characters into bytes: the display's texts and
// the page's event literals are written with it.
class Utf8 {
public:
    Utf8() = delete;

    // Appends the UTF-8 bytes of the code point `code` (up to U+10FFFF).
    static void Append(std::string& out, uint32_t code);
    // The UTF-8 bytes of the code point `code`.
    static std::string Of(uint32_t code);
};
