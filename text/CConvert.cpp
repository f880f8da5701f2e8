#include "text/CConvert.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "codes/Hex.h"
#include "codes/Utf8.h"

namespace {

// The 18 Polish letters in each encoding the program meets.
struct PolishLetter {
    unsigned char win;
    unsigned char iso;
    unsigned char mac;
    char16_t utf16;
};

constexpr PolishLetter kLetters[] = {
    {0xA5, 0xA1, 0x84, 0x0104},  // Ą
    {0xB9, 0xB1, 0x88, 0x0105},  // ą
    {0xC6, 0xC6, 0x8C, 0x0106},  // Ć
    {0xE6, 0xE6, 0x8D, 0x0107},  // ć
    {0xCA, 0xCA, 0xA2, 0x0118},  // Ę
    {0xEA, 0xEA, 0xAB, 0x0119},  // ę
    {0xA3, 0xA3, 0xFC, 0x0141},  // Ł
    {0xB3, 0xB3, 0xB8, 0x0142},  // ł
    {0xD1, 0xD1, 0xC1, 0x0143},  // Ń
    {0xF1, 0xF1, 0xC4, 0x0144},  // ń
    {0xD3, 0xD3, 0xEE, 0x00D3},  // Ó
    {0xF3, 0xF3, 0x97, 0x00F3},  // ó
    {0x8C, 0xA6, 0xE5, 0x015A},  // Ś
    {0x9C, 0xB6, 0xE6, 0x015B},  // ś
    {0x8F, 0xAC, 0x8F, 0x0179},  // Ź
    {0x9F, 0xBC, 0x90, 0x017A},  // ź
    {0xAF, 0xAF, 0xFB, 0x017B},  // Ż
    {0xBF, 0xBF, 0xFD, 0x017C},  // ż
};

using ByteMap = std::array<unsigned char, 256>;

// Every byte to itself except the Polish letters of code page `from`, which
// go to their code in `to`.
constexpr ByteMap MakeMap(unsigned char PolishLetter::*from, unsigned char PolishLetter::*to)
{
    // The identity comes first and the letters then overwrite their entries. The map need not be
    // reversible: in kIsoToWin both 0xA1 (Ą) and the untouched 0xA5 give 0xA5.
    ByteMap map{};
    for (int b = 0; b < 256; ++b)
        map[b] = static_cast<unsigned char>(b);
    for (const PolishLetter& letter : kLetters)
        map[letter.*from] = letter.*to;
    return map;
}

constexpr ByteMap kIsoToWin = MakeMap(&PolishLetter::iso, &PolishLetter::win);
constexpr ByteMap kWinToIso = MakeMap(&PolishLetter::win, &PolishLetter::iso);
constexpr ByteMap kWinToMac = MakeMap(&PolishLetter::win, &PolishLetter::mac);


char* NewText(const std::string& content)
{
    char* text = new (std::nothrow) char[content.size() + 1];
    if (text)
        std::memcpy(text, content.c_str(), content.size() + 1);
    return text;
}

// Reads exactly `length` bytes and does not stop at a NUL, so the caller must own that many. A
// negative length counts as 0 and gives an empty text.
char* MapBytes(const char* text, int length, const ByteMap& map)
{
    if (!text)
        return nullptr;
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    char* out = new (std::nothrow) char[count + 1];
    if (!out)
        return nullptr;
    // Without the cast to unsigned char, a byte such as 0xB3 would be a negative index where char
    // is signed.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
    out[count] = '\0';
    return out;
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

struct Escape {
    const char* sequence;
    unsigned char iso;
};

// A two-byte character printed as two escaped bytes.
constexpr Escape kLongEscapes[] = {
    {"\\x01\\x05", 0xB1}, {"\\x01\\x04", 0xA1}, {"\\x01\\x07", 0xE6}, {"\\x01\\x06", 0xC6},
    {"\\x01\\x19", 0xEA}, {"\\x01\\x18", 0xCA}, {"\\x00\\xF3", 0xF3}, {"\\x00\\xD3", 0xD3},
};

// A two-byte character whose low byte is printable.
constexpr Escape kShortEscapes[] = {
    {"\\x01A", 0xA3}, {"\\x01B", 0xB3}, {"\\x01D", 0xF1}, {"\\x01C", 0xD1}, {"\\x01[", 0xB6},
    {"\\x01Z", 0xA6}, {"\\x01|", 0xBF}, {"\\x01{", 0xAF}, {"\\x01z", 0xBC}, {"\\x01y", 0xAC},
};

// One output byte from the escaped text at `at`; `consumed` gets the number
// of characters it stood for. `at` points at a backslash.
unsigned char ReadEscape(const char* at, size_t& consumed)
{
    // The long forms must be tried before the \x00 rule below, which would take the backslash of a
    // second escape for the character itself. "\x01\x05" is eight characters and stands for
    // U+0105, ą, so it gives 0xB1.
    for (const Escape& e : kLongEscapes) {
        if (StartsWith(at, e.sequence)) {
            consumed = 8;
            return e.iso;
        }
    }
    // These go before the plain \xNN rule, which would read "\x01B" as byte 1 followed by a
    // separate B. B is 0x42, so the pair is U+0142, ł.
    for (const Escape& e : kShortEscapes) {
        if (StartsWith(at, e.sequence)) {
            consumed = 5;
            return e.iso;
        }
    }
    // A zero high byte leaves the low byte as the character: "\x00K" gives K and uses five
    // characters.
    if (StartsWith(at, "\\x00") && at[4] != '\0') {
        consumed = 5;
        return static_cast<unsigned char>(at[4]);
    }
    // The tests run from left to right and stop at a NUL, so nothing beyond the end of the text is
    // read.
    if (at[1] == 'x' && at[2] != '\0' && at[3] != '\0') {
        consumed = 4;
        return CConvert::h2b(at + 2);
    }
    // A backslash that starts no escape stands for itself. Using up one character keeps the
    // caller's loop moving.
    consumed = 1;
    return '\\';
}

}  // namespace

unsigned char CConvert::HexDigitToValue(char c)
{
    return Hex::DigitValue(c);
}

void CConvert::b2h(char* place, unsigned char byte)
{
    Hex::EncodeByte(place, byte);
}

unsigned char CConvert::h2b(const char* pair)
{
    unsigned char high = HexDigitToValue(pair[0]);
    unsigned char low = HexDigitToValue(pair[1]);
    if (high == Hex::kNotADigit)
        high = 0;
    if (low == Hex::kNotADigit)
        low = 0;
    return static_cast<unsigned char>(high * 16 + low);
}

int CConvert::HexToByte(const char* pair, unsigned char* byte)
{
    if (!pair || !byte)
        return 1;
    *byte = 0;
    if (pair[0] == '\0')
        return 0;
    const unsigned char high = HexDigitToValue(pair[0]);
    if (high == Hex::kNotADigit)
        return 1;
    *byte = static_cast<unsigned char>(high * 16);
    if (pair[1] == '\0')
        return 0;
    const unsigned char low = HexDigitToValue(pair[1]);
    if (low == Hex::kNotADigit)
        return 1;
    *byte = static_cast<unsigned char>(*byte + low);
    return 0;
}

int CConvert::Bin2Hex(const unsigned char* bytes, int count, char** text)
{
    if (!bytes || !text)
        return 1;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // The parentheses zero the array, which supplies the terminator that b2h does not write.
    char* out = new (std::nothrow) char[2 * n + 1]();
    if (!out)
        return 2;
    for (size_t i = 0; i < n; ++i)
        b2h(out + 2 * i, bytes[i]);
    *text = out;
    return 0;
}

int CConvert::Bin2Hex(const unsigned char* bytes, int count, Text& text)
{
    char* raw = nullptr;
    const int result = Bin2Hex(bytes, count, &raw);
    if (result == 0)
        text.reset(raw);
    return result;
}

std::string CConvert::ToHex(const unsigned char* bytes, size_t count)
{
    return Hex::Encode(bytes, count);
}

int CConvert::Hex2Bin(const char* text, unsigned char** bytes, int* count)
{
    if (!bytes || !count)
        return 1;
    *bytes = nullptr;
    if (!text) {
        *count = 0;
        return 1;
    }
    const size_t length = std::strlen(text);
    *count = static_cast<int>(length);
    if (length == 0 || length % 2 != 0)
        return 1;
    *count = static_cast<int>(length / 2);
    unsigned char* out = new (std::nothrow) unsigned char[length / 2];
    if (!out)
        return 2;
    if (!Hex::DecodeInto(text, length / 2, out)) {
        delete[] out;
        return 1;
    }
    *bytes = out;
    return 0;
}

int CConvert::Hex2Bin(const char* text, Bytes& bytes, int* count)
{
    unsigned char* raw = nullptr;
    const int result = Hex2Bin(text, &raw, count);
    // Unlike the Bin2Hex overload, this replaces the old array on failure too, leaving the pointer
    // null.
    bytes.reset(raw);
    return result;
}

char* CConvert::ISO2Win(const char* text, int length)
{
    return MapBytes(text, length, kIsoToWin);
}

char* CConvert::Win2ISO(const char* text, int length)
{
    return MapBytes(text, length, kWinToIso);
}

char* CConvert::Win2MACOS(const char* text, int length)
{
    return MapBytes(text, length, kWinToMac);
}

char* CConvert::UTF82MACOS(const char* text, int length)
{
    if (!text)
        return nullptr;
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // Each letter shrinks from two bytes to one, so the input length bounds
    // the result: the whole text is converted, however long.
    char* out = new (std::nothrow) char[count + 1];
    if (!out)
        return nullptr;
    // Each Polish letter is two bytes in UTF-8.
    static const std::array<std::string, std::size(kLetters)> encoded = [] {
        std::array<std::string, std::size(kLetters)> letters;
        for (size_t k = 0; k < std::size(kLetters); ++k)
            letters[k] = Utf8::Of(kLetters[k].utf16);
        return letters;
    }();
    size_t written = 0;
    size_t i = 0;
    while (i < count) {
        const PolishLetter* found = nullptr;
        if (i + 1 < count) {
            for (size_t k = 0; k < std::size(kLetters); ++k) {
                if (in[i] == static_cast<unsigned char>(encoded[k][0])
                    && in[i + 1] == static_cast<unsigned char>(encoded[k][1])) {
                    found = &kLetters[k];
                    break;
                }
            }
        }
        if (found) {
            out[written++] = static_cast<char>(found->mac);
            i += 2;
        } else {
            out[written++] = text[i];
            i += 1;
        }
    }
    out[written] = '\0';
    return out;
}

int CConvert::ISO2UTF16(const char* text, unsigned char** bytes, int* count)
{
    if (!text || text[0] == '\0' || !bytes || !count)
        return -1;
    const size_t length = std::strlen(text);
    unsigned char* out = new (std::nothrow) unsigned char[2 * length + 2];
    if (!out)
        return -1;
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A byte that is no Polish letter keeps its value as the code unit. 0xB3 becomes 0x0142
        // and is stored as 01 42, high byte first.
        char16_t unit = b;
        for (const PolishLetter& letter : kLetters) {
            if (letter.iso == b) {
                unit = letter.utf16;
                break;
            }
        }
        out[2 * i] = static_cast<unsigned char>(unit >> 8);
        out[2 * i + 1] = static_cast<unsigned char>(unit & 0xFF);
    }
    out[2 * length] = 0;
    out[2 * length + 1] = 0;
    *bytes = out;
    *count = static_cast<int>(2 * length);
    return 0;
}

int CConvert::ISO2UTF16(const char* text, Bytes& bytes, int* count)
{
    unsigned char* raw = nullptr;
    const int result = ISO2UTF16(text, &raw, count);
    if (result == 0)
        bytes.reset(raw);
    return result;
}

char* CConvert::SSL2ISO(const char* text, int)
{
    std::string out;
    if (text) {
        // The whole text is converted, however long. An escape that spells
        // a zero byte ends the result, which is a NUL-terminated text.
        size_t i = 0;
        while (text[i] != '\0') {
            unsigned char byte;
            size_t consumed = 1;
            if (text[i] == '\\')
                byte = ReadEscape(text + i, consumed);
            else
                byte = static_cast<unsigned char>(text[i]);
            if (byte == 0)
                break;
            out += static_cast<char>(byte);
            i += consumed;
        }
    }
    return NewText(out);
}
