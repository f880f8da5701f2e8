#pragma once

#include <memory>
#include <string>

// Conversions between bytes and upper-case hexadecimal text and between the
// code pages of the 18 Polish letters; every other byte passes unchanged.
//
// Ownership: every result array is made with new[]; the caller frees it with
// delete[]. The easy way is to hand it straight to CConvert::Text or
// CConvert::Bytes (std::unique_ptr<T[]>), or to use the overloads that fill
// such a pointer directly; they treat it as the plain forms treat theirs.
// Inputs are never changed. Results are never cut short: inputs longer than
// the old fixed working buffers are converted whole.
class CConvert {
public:
    using Text = std::unique_ptr<char[]>;
    using Bytes = std::unique_ptr<unsigned char[]>;

    CConvert() = default;
    virtual ~CConvert() = default;

    // 0 success; 1 null bytes (text untouched); 2 out of memory. A count of
    // 0 or less gives the empty text.
    static int Bin2Hex(const unsigned char* bytes, int count, char** text);
    static int Bin2Hex(const unsigned char* bytes, int count, Text& text);
    // The upper-case hex of `count` bytes; empty for null bytes.
    static std::string ToHex(const unsigned char* bytes, size_t count);

    // 0 success (count = length / 2). 1 for: a null text (bytes null,
    // count 0); an empty or odd-length text (count = text length, bytes
    // null); a character that is not a hex digit (bytes null).
    static int Hex2Bin(const char* text, unsigned char** bytes, int* count);
    static int Hex2Bin(const char* text, Bytes& bytes, int* count);

    // 0 or 1. A NUL second character keeps the high nibble only; a NUL
    // first character gives 0 and ends the pair.
    static int HexToByte(const char* pair, unsigned char* byte);
    static unsigned char HexDigitToValue(char c);  // Hex::kNotADigit (255) when not a digit
    static void b2h(char* place, unsigned char byte);
    static unsigned char h2b(const char* pair);  // non-digits count as 0

    // Code pages. Each result is NUL-terminated; a null text gives null.
    static char* ISO2Win(const char* text, int length);
    static char* Win2ISO(const char* text, int length);
    static char* Win2MACOS(const char* text, int length);
    static char* UTF82MACOS(const char* text, int length);

    // Big-endian UTF-16 of a NUL-terminated ISO-8859-2 text, two zero bytes
    // after it; count = 2 x the text length. -1 for a null or empty text
    // (outputs untouched).
    static int ISO2UTF16(const char* text, unsigned char** bytes, int* count);
    static int ISO2UTF16(const char* text, Bytes& bytes, int* count);

    // ISO-8859-2 from the escaped form in which the crypto library prints a
    // two-byte certificate name. The length is not used: the text ends at
    // its NUL. A null or empty text gives the empty text.
    static char* SSL2ISO(const char* text, int length);
};
