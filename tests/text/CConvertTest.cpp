/*
 * Checks the CConvert functions that turn bytes into hex and back, move Polish letters between
 * code pages, widen ISO-8859-2 to UTF-16 and decode backslash-x escapes. One table of the 18
 * Polish letters supplies inputs and expected results for code page and UTF-16 tests alike.
 * Converted text comes back in new arrays, which the tests hold in CConvert::Text or
 * CConvert::Bytes or free with delete[]. Several tests preset the outputs to marker values, which
 * shows whether a failing call wrote to them.
 */
#include "text/CCodePageDecoder.h"
#include "text/CConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One letter in each encoding; utf16 holds the code unit as a number, which ISO2UTF16 writes high
// byte first.
struct Letter {
    const char* utf8;
    unsigned char win;
    unsigned char iso;
    unsigned char mac;
    unsigned short utf16;
};

const Letter kPolish[] = {
    {"Ą", 0xA5, 0xA1, 0x84, 0x0104}, {"ą", 0xB9, 0xB1, 0x88, 0x0105}, {"Ć", 0xC6, 0xC6, 0x8C, 0x0106},
    {"ć", 0xE6, 0xE6, 0x8D, 0x0107}, {"Ę", 0xCA, 0xCA, 0xA2, 0x0118}, {"ę", 0xEA, 0xEA, 0xAB, 0x0119},
    {"Ł", 0xA3, 0xA3, 0xFC, 0x0141}, {"ł", 0xB3, 0xB3, 0xB8, 0x0142}, {"Ń", 0xD1, 0xD1, 0xC1, 0x0143},
    {"ń", 0xF1, 0xF1, 0xC4, 0x0144}, {"Ó", 0xD3, 0xD3, 0xEE, 0x00D3}, {"ó", 0xF3, 0xF3, 0x97, 0x00F3},
    {"Ś", 0x8C, 0xA6, 0xE5, 0x015A}, {"ś", 0x9C, 0xB6, 0xE6, 0x015B}, {"Ź", 0x8F, 0xAC, 0x8F, 0x0179},
    {"ź", 0x9F, 0xBC, 0x90, 0x017A}, {"Ż", 0xAF, 0xAF, 0xFB, 0x017B}, {"ż", 0xBF, 0xBF, 0xFD, 0x017C},
};

Bytes ToBytes(const char* text, size_t length)
{
    return Bytes(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(text) + length);
}

std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Every byte value once, in order.
std::string AllBytes()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    return all;
}

using CodePageFunction = char* (*)(const char*, int);

// Runs one conversion and takes ownership of its result. The functions return no length, so the
// caller states it; the terminator is looked for at that index, which must therefore lie inside
// the returned array.
Bytes Convert(CodePageFunction convert, const std::string& input, size_t expectedLength)
{
    CConvert::Text out(convert(input.data(), static_cast<int>(input.size())));
    EXPECT_NE(out, nullptr);
    // EXPECT_NE goes on after a failure, and ASSERT_NE can't be used in a function that returns a
    // value.
    if (!out)
        return {};
    EXPECT_EQ(out[expectedLength], '\0');
    return ToBytes(out.get(), expectedLength);
}

}  // namespace

TEST(CConvertHex, Bin2Hex)
{
    struct Case {
        Bytes bytes;
        int count;
        const char* expected;
    };
    // The count decides, not the size of the array: two bytes with count 1 give 01. A zero or
    // negative count is no error and gives the empty text.
    const Case cases[] = {
        {{0x00, 0xAB, 0x7F}, 3, "00AB7F"},
        {{0xFF, 0x10, 0x09}, 3, "FF1009"},
        {{0x01, 0x02}, 1, "01"},
        {{0x01}, 0, ""},
        {{0x01}, -5, ""},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        EXPECT_EQ(CConvert::Bin2Hex(c.bytes.data(), c.count, &text), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        delete[] text;
    }
}

TEST(CConvertHex, Bin2HexOfNullBytesLeavesTheTextAlone)
{
    char marker = 'm';
    char* text = &marker;
    EXPECT_EQ(CConvert::Bin2Hex(nullptr, 3, &text), 1);
    EXPECT_EQ(text, &marker);

    CConvert::Text owned;
    EXPECT_EQ(CConvert::Bin2Hex(nullptr, 3, owned), 1);
    EXPECT_EQ(owned, nullptr);
}

TEST(CConvertHex, Hex2Bin)
{
    struct Case {
        const char* text;
        int result;
        int count;
        Bytes bytes;  // empty: no bytes returned
    };
    // On failure the count still tells about the text: an odd length comes back whole (ABC gives
    // 3, AB CD gives 5), an even one with a bad digit comes back halved (AB0G gives 2).
    const Case cases[] = {
        {"00ab7F", 0, 3, {0x00, 0xAB, 0x7F}},
        {"fF", 0, 1, {0xFF}},
        {"0123456789ABCDEFabcdef", 0, 11, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
        {"ABC", 1, 3, {}},
        {"", 1, 0, {}},
        {"0G", 1, 1, {}},
        {"AB0G", 1, 2, {}},
        {"0x1F", 1, 2, {}},
        {"AB CD", 1, 5, {}},
        {" A", 1, 1, {}},
        {"A ", 1, 1, {}},
    };
    for (const Case& c : cases) {
        // Neither preset can be a real result, so the checks below show that both outputs are
        // written even on failure.
        unsigned char* bytes = reinterpret_cast<unsigned char*>(0x1);
        int count = -7;
        EXPECT_EQ(CConvert::Hex2Bin(c.text, &bytes, &count), c.result) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        if (c.result == 0) {
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(Bytes(bytes, bytes + count), c.bytes) << c.text;
            delete[] bytes;
        } else {
            EXPECT_EQ(bytes, nullptr) << c.text;
        }
    }
}

TEST(CConvertHex, Hex2BinOfNull)
{
    // The holder starts with an array so that the test can see it emptied.
    CConvert::Bytes bytes(new unsigned char[1]);
    int count = 9;
    EXPECT_EQ(CConvert::Hex2Bin(nullptr, bytes, &count), 1);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(CConvertHex, RoundTripOfEveryByte)
{
    const std::string all = AllBytes();
    CConvert::Text text;
    ASSERT_EQ(CConvert::Bin2Hex(reinterpret_cast<const unsigned char*>(all.data()), 256, text), 0);
    // 256 bytes give 512 digits, so the last three bytes start at digit 506.
    ASSERT_EQ(std::strlen(text.get()), 512u);
    EXPECT_EQ(std::string(text.get(), 6), "000102");
    EXPECT_EQ(std::string(text.get() + 506), "FDFEFF");

    CConvert::Bytes bytes;
    int count = 0;
    ASSERT_EQ(CConvert::Hex2Bin(text.get(), bytes, &count), 0);
    EXPECT_EQ(AsText(Bytes(bytes.get(), bytes.get() + count)), all);
}

TEST(CConvertHex, HexToByte)
{
    struct Case {
        const char* pair;
        int result;
        unsigned char byte;
    };
    // A missing digit counts as zero: A gives 0xA0 and the empty text 0x00. A wrong character in
    // either place is an error.
    const Case cases[] = {
        {"1f", 0, 0x1F}, {"A0", 0, 0xA0}, {"A", 0, 0xA0}, {"", 0, 0x00},
        {"G0", 1, 0}, {"0G", 1, 0}, {"-1", 1, 0},
    };
    for (const Case& c : cases) {
        unsigned char byte = 0x55;
        EXPECT_EQ(CConvert::HexToByte(c.pair, &byte), c.result) << c.pair;
        if (c.result == 0) {
            EXPECT_EQ(byte, c.byte) << c.pair;
        }
    }
    unsigned char byte = 0;
    EXPECT_EQ(CConvert::HexToByte(nullptr, &byte), 1);
}

TEST(CConvertHex, HexDigitToValueOfEveryCharacter)
{
    for (int c = 0; c < 256; ++c) {
        // 255 can't be a digit's value, so it marks the characters that are no hex digit. Codes
        // from 0x80 up are tried too, and they are negative where char is signed.
        unsigned char expected = 255;
        if (c >= '0' && c <= '9')
            expected = static_cast<unsigned char>(c - '0');
        else if (c >= 'A' && c <= 'F')
            expected = static_cast<unsigned char>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            expected = static_cast<unsigned char>(c - 'a' + 10);
        EXPECT_EQ(CConvert::HexDigitToValue(static_cast<char>(c)), expected) << c;
    }
}

TEST(CConvertHex, b2hAndh2b)
{
    // b2h writes two characters and no terminator: the third x stays.
    char place[3] = {'x', 'x', 'x'};
    CConvert::b2h(place, 0xAB);
    EXPECT_EQ(std::string(place, 3), "ABx");
    CConvert::b2h(place, 0x05);
    EXPECT_EQ(std::string(place, 2), "05");

    EXPECT_EQ(CConvert::h2b("7f"), 0x7F);
    // h2b reports no error; a wrong digit counts as zero in its place, so G1 gives 0x01 and 1G
    // gives 0x10.
    EXPECT_EQ(CConvert::h2b("G1"), 0x01);
    EXPECT_EQ(CConvert::h2b("1G"), 0x10);
    EXPECT_EQ(CConvert::h2b("zz"), 0x00);
}

TEST(CConvertCodePage, DocumentedVectors)
{
    // Only the last letter moves: ź is 0xBC in ISO-8859-2 and 0x9F in Windows-1250, while Ł, ó and
    // d have the same byte in both.
    const std::string lodzIso = "\xA3\xF3\x64\xBC";
    const std::string lodzWin = "\xA3\xF3\x64\x9F";
    EXPECT_EQ(AsText(Convert(CConvert::ISO2Win, lodzIso, 4)), lodzWin);
    EXPECT_EQ(AsText(Convert(CConvert::Win2ISO, lodzWin, 4)), lodzIso);
    EXPECT_EQ(AsText(Convert(CConvert::Win2MACOS, "\xA5\xF3\x8F", 3)), "\x84\x97\x8F");
    EXPECT_EQ(AsText(Convert(CConvert::UTF82MACOS, "Has\xC5\x82o", 5)), "Has\xB8o");
}

TEST(CConvertCodePage, EveryByteOfEveryMapping)
{
    struct Mapping {
        const char* name;
        CodePageFunction convert;
        unsigned char Letter::*from;
        unsigned char Letter::*to;
    };
    const Mapping mappings[] = {
        {"ISO2Win", CConvert::ISO2Win, &Letter::iso, &Letter::win},
        {"Win2ISO", CConvert::Win2ISO, &Letter::win, &Letter::iso},
        {"Win2MACOS", CConvert::Win2MACOS, &Letter::win, &Letter::mac},
    };
    const std::string all = AllBytes();
    for (const Mapping& m : mappings) {
        // The expected bytes start as the identity, then the 18 letters are overwritten. Other
        // bytes must come through unchanged, even where the target code page has a different
        // character there.
        Bytes expected(all.begin(), all.end());
        for (const Letter& letter : kPolish)
            expected[letter.*(m.from)] = letter.*(m.to);
        EXPECT_EQ(Convert(m.convert, all, 256), expected) << m.name;
    }
}

TEST(CConvertCodePage, OnlyTheSixDifferingLettersMoveBetweenIsoAndWindows)
{
    const std::string all = AllBytes();
    const Bytes converted = Convert(CConvert::ISO2Win, all, 256);
    int moved = 0;
    // The six are Ą, ą, Ś, ś, Ź and ź; the other twelve have the same byte in both columns of
    // kPolish.
    for (int b = 0; b < 256; ++b)
        moved += converted[b] != b ? 1 : 0;
    EXPECT_EQ(moved, 6);
}

TEST(CConvertCodePage, LengthDecidesNotTheTerminator)
{
    const std::string withZero("\xA1\0\xB1", 3);
    EXPECT_EQ(Convert(CConvert::ISO2Win, withZero, 3), (Bytes{0xA5, 0x00, 0xB9}));
    CConvert::Text none(CConvert::ISO2Win("\xA1\xB1", 0));
    EXPECT_STREQ(none.get(), "");
    // Four bytes in, three out: a and the zero are copied, and 0xC5 0x82 becomes the single byte
    // 0xB8.
    EXPECT_EQ(Convert(CConvert::UTF82MACOS, std::string("a\0\xC5\x82", 4), 3), (Bytes{'a', 0x00, 0xB8}));
}

TEST(CConvertCodePage, NullTextsGiveNull)
{
    for (CodePageFunction convert : {CConvert::ISO2Win, CConvert::Win2ISO, CConvert::Win2MACOS, CConvert::UTF82MACOS})
        EXPECT_EQ(convert(nullptr, 4), nullptr);
}

TEST(CConvertCodePage, Utf8ToMacOfEveryPolishLetter)
{
    std::string utf8;
    Bytes expected;
    for (const Letter& letter : kPolish) {
        utf8 += letter.utf8;
        // The dot shows that exactly two bytes are consumed per letter; one too many would swallow
        // it.
        utf8 += '.';
        expected.push_back(letter.mac);
        expected.push_back('.');
    }
    EXPECT_EQ(Convert(CConvert::UTF82MACOS, utf8, expected.size()), expected);
}

TEST(CConvertCodePage, Utf8ToMacEdges)
{
    struct Case {
        std::string utf8;
        std::string mac;
    };
    // Only a complete two-byte Polish letter is replaced. In 0xC5 0xC5 0x82 the first byte starts
    // no letter and is copied, then the other two become 0xB8.
    const Case cases[] = {
        {"\xC5\xBC", "\xFD"},                  // the last letter is converted too
        {"a\xC5", "a\xC5"},                    // a lead byte cut off by the length
        {"\xC3\xA4\xC3\xB3", "\xC3\xA4\x97"},  // ä is not a Polish letter: copied byte by byte
        {"\xC5\xC5\x82", "\xC5\xB8"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsText(Convert(CConvert::UTF82MACOS, c.utf8, c.mac.size())), c.mac);
}

TEST(CConvertCodePage, Utf8ToMacBeyondTheWorkingBufferConvertsEverything)
{
    std::string utf8;
    // 6003 bytes in, 3003 out: ł takes two bytes in UTF-8 and one in the result. The ending shows
    // that nothing is lost after the long part.
    for (int i = 0; i < 3000; ++i)
        utf8 += "ł";
    utf8 += "end";
    const Bytes mac = Convert(CConvert::UTF82MACOS, utf8, 3003);
    EXPECT_EQ(AsText(mac), std::string(3000, '\xB8') + "end");
}

TEST(CConvertCodePage, ConversionsAgreeWithTheDisplayDecoder)
{
    // The same Polish text in each code page shows as the same letters.
    const std::string pangram = "Zażółć gęślą jaźń ŻÓŁĆ GĘŚLĄ JAŹŃ";
    CConvert::Text mac(CConvert::UTF82MACOS(pangram.data(), static_cast<int>(pangram.size())));
    EXPECT_EQ(CCodePageDecoder::ToUtf8(mac.get(), CodePage::MacCentralEurope), pangram);

    std::string iso;
    for (const Letter& letter : kPolish)
        iso += static_cast<char>(letter.iso);
    CConvert::Text win(CConvert::ISO2Win(iso.data(), static_cast<int>(iso.size())));
    // A single-byte conversion keeps the length, so iso.size() fits win as well.
    CConvert::Text macFromWin(CConvert::Win2MACOS(win.get(), static_cast<int>(iso.size())));
    std::string letters;
    for (const Letter& letter : kPolish)
        letters += letter.utf8;
    EXPECT_EQ(CCodePageDecoder::ToUtf8(iso, CodePage::Iso8859_2), letters);
    EXPECT_EQ(CCodePageDecoder::ToUtf8(win.get(), CodePage::Windows1250), letters);
    EXPECT_EQ(CCodePageDecoder::ToUtf8(macFromWin.get(), CodePage::MacCentralEurope), letters);
}

TEST(CConvertUtf16, DocumentedVector)
{
    unsigned char* bytes = nullptr;
    int count = 0;
    // A is widened to 0x0041 and ą, 0xB1, to 0x0105, high byte first. The count of 4 leaves out
    // the two zero bytes that end the text, so six bytes are compared below.
    ASSERT_EQ(CConvert::ISO2UTF16("A\xB1", &bytes, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x00, 0x41, 0x01, 0x05, 0x00, 0x00}));
    delete[] bytes;
}

TEST(CConvertUtf16, EveryPolishLetterAndLatin1Widening)
{
    std::string iso;
    Bytes expected;
    for (const Letter& letter : kPolish) {
        iso += static_cast<char>(letter.iso);
        expected.push_back(static_cast<unsigned char>(letter.utf16 >> 8));
        expected.push_back(static_cast<unsigned char>(letter.utf16 & 0xFF));
    }
    iso += "\xE4\x7F";  // not Polish letters: widened as Latin-1
    expected.insert(expected.end(), {0x00, 0xE4, 0x00, 0x7F, 0x00, 0x00});

    CConvert::Bytes bytes;
    int count = 0;
    ASSERT_EQ(CConvert::ISO2UTF16(iso.c_str(), bytes, &count), 0);
    // 18 letters and two other characters make 20 units of two bytes; the terminator isn't
    // counted.
    EXPECT_EQ(count, 40);
    EXPECT_EQ(Bytes(bytes.get(), bytes.get() + count + 2), expected);
}

TEST(CConvertUtf16, NullOrEmptyLeavesTheOutputsAlone)
{
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        // Unlike Hex2Bin, a failing ISO2UTF16 must not touch its outputs, so the presets have to
        // survive.
        unsigned char marker = 0;
        unsigned char* bytes = &marker;
        int count = 77;
        EXPECT_EQ(CConvert::ISO2UTF16(text, &bytes, &count), -1);
        EXPECT_EQ(bytes, &marker);
        EXPECT_EQ(count, 77);
    }
}

TEST(CConvertSsl, Vectors)
{
    struct Case {
        const char* escaped;
        const char* iso;
    };
    // The escapes spell a character as two bytes, high byte first: \x01\x05 is U+0105, ą, which is
    // 0xB1 in ISO-8859-2. A printable low byte stands for itself, so \x01A is U+0141, Ł, 0xA3. The
    // pair \x01\x0A spells no Polish letter and comes out as two bytes.
    const Case cases[] = {
        {"\\x01\\x05b", "\xB1" "b"},
        {"\\x00A", "A"},
        {"\\x41", "A"},
        // Rule 2: both bytes escaped.
        {"\\x01\\x05\\x01\\x04\\x01\\x07\\x01\\x06\\x01\\x19\\x01\\x18\\x00\\xF3\\x00\\xD3",
         "\xB1\xA1\xE6\xC6\xEA\xCA\xF3\xD3"},
        // Rule 3: a printable low byte.
        {"\\x01A\\x01B\\x01D\\x01C\\x01[\\x01Z\\x01|\\x01{\\x01z\\x01y", "\xA3\xB3\xF1\xD1\xB6\xA6\xBF\xAF\xBC\xAC"},
        {"\\x00J\\x00a\\x00n", "Jan"},
        {"Jan \\x01Z\\x01[ciwy", "Jan \xA6\xB6" "ciwy"},
        // The patterns are compared exactly: a lower-case \xf3 is not ó.
        {"\\x00\\xf3", "\\xf3"},
        {"\\x01\\x0A", "\x01\x0A"},
        {"\\x3g", "0"},
        {"a\\qb", "a\\qb"},
        {"\\\\", "\\\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A length of 0 still converts the whole text, up to its terminator.
        CConvert::Text iso(CConvert::SSL2ISO(c.escaped, 0));
        ASSERT_NE(iso, nullptr);
        EXPECT_STREQ(iso.get(), c.iso) << c.escaped;
    }
}

TEST(CConvertSsl, TextEndingInsideAnEscape)
{
    struct Case {
        const char* escaped;
        const char* iso;
    };
    // An escape cut off before its second digit is copied as it stands. With both characters
    // there, a wrong digit counts as zero: \x0G becomes a zero byte, which hides the cd after it.
    const Case cases[] = {
        {"ab\\", "ab\\"},
        {"ab\\x", "ab\\x"},
        {"ab\\x4", "ab\\x4"},
        {"ab\\x01\\x0", "ab\x01\\x0"},
        {"ab\\x00", "ab"},  // spells a zero byte, which ends the text
        {"ab\\x0Gcd", "ab"},
    };
    for (const Case& c : cases) {
        CConvert::Text iso(CConvert::SSL2ISO(c.escaped, static_cast<int>(std::strlen(c.escaped))));
        ASSERT_NE(iso, nullptr);
        EXPECT_STREQ(iso.get(), c.iso) << c.escaped;
    }
}

TEST(CConvertSsl, NullGivesTheEmptyText)
{
    // Null gives an empty text here, where the code page functions return null, and the length of
    // 10 must not lead to a read.
    CConvert::Text iso(CConvert::SSL2ISO(nullptr, 10));
    ASSERT_NE(iso, nullptr);
    EXPECT_STREQ(iso.get(), "");
}

TEST(CConvertSsl, BeyondTheWorkingBufferConvertsEverything)
{
    std::string escaped;
    // 15005 characters in, 3001 out: \x01B is five characters and becomes the single byte 0xB3, ł.
    for (int i = 0; i < 3000; ++i)
        escaped += "\\x01B";
    escaped += "\\x00!";
    CConvert::Text iso(CConvert::SSL2ISO(escaped.c_str(), static_cast<int>(escaped.size())));
    EXPECT_EQ(std::string(iso.get()), std::string(3000, '\xB3') + "!");
}
