/*
 * Checks that CCodePageDecoder turns text in three single-byte code pages and in UTF-8 into
 * well-formed UTF-8. Fixed byte strings pin down the Polish and German letters, while glibc's
 * iconv gives an independent answer for the whole upper half of each code page. The UTF-8 cases
 * check that good text passes unchanged and that bad bytes become U+FFFD one for one.
 */
#include "text/CCodePageDecoder.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace {

// glibc's own reading of one byte, or U+FFFD where it knows no character.
std::string IconvUtf8(const char* charset, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    // The returned words match no decoded byte, so a charset missing from the system fails the
    // comparison instead of passing as U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "no converter";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0)
        return "\xEF\xBF\xBD";
    return std::string(out, outPtr);
}

struct Page {
    CodePage page;
    const char* iconvName;
};

const Page kPages[] = {
    {CodePage::Windows1250, "CP1250"},
    {CodePage::Iso8859_2, "ISO-8859-2"},
    {CodePage::MacCentralEurope, "MAC-CENTRALEUROPE"},
};

// Capital and small in turn, the order that the byte strings in the test below follow.
const char kPolishLetters[] = "ĄąĆćĘęŁłŃńÓóŚśŹźŻż";
const char kGermanLetters[] = "ÄäÖöÜüß";

}  // namespace

TEST(CCodePageDecoder, PolishAndGermanLettersOfEachCodePage)
{
    struct Case {
        CodePage page;
        const char* polish;
        const char* german;
    };
    // The first two rows differ only in Ą, ą, Ś, ś, Ź and ź: Ą is 0xA5 in Windows-1250 and 0xA1 in
    // ISO-8859-2.
    const Case cases[] = {
        {CodePage::Windows1250, "\xA5\xB9\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3\x8C\x9C\x8F\x9F\xAF\xBF",
         "\xC4\xE4\xD6\xF6\xDC\xFC\xDF"},
        {CodePage::Iso8859_2, "\xA1\xB1\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3\xA6\xB6\xAC\xBC\xAF\xBF",
         "\xC4\xE4\xD6\xF6\xDC\xFC\xDF"},
        {CodePage::MacCentralEurope, "\x84\x88\x8C\x8D\xA2\xAB\xFC\xB8\xC1\xC4\xEE\x97\xE5\xE6\x8F\x90\xFB\xFD",
         "\x80\x8A\x85\x9A\x86\x9F\xA7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCodePageDecoder::ToUtf8(c.polish, c.page), kPolishLetters);
        EXPECT_EQ(CCodePageDecoder::ToUtf8(c.german, c.page), kGermanLetters);
        EXPECT_EQ(CCodePageDecoder::ToUtf8(String("Gr\xFC\xDF" "e"), CodePage::Iso8859_2), "Grüße");
    }
}

TEST(CCodePageDecoder, EveryHighByteAsGlibcReadsIt)
{
    for (const Page& p : kPages) {
        // b is an int because an unsigned char would wrap from 0xFF to 0 and the loop would never
        // end.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const String byte(std::string(1, static_cast<char>(b)));
            EXPECT_EQ(CCodePageDecoder::ToUtf8(byte, p.page), IconvUtf8(p.iconvName, static_cast<unsigned char>(b)))
                << p.iconvName << " byte " << b;
        }
    }
}

TEST(CCodePageDecoder, AsciiAndZeroBytesPassUnchanged)
{
    // The text begins with a zero byte, so a conversion that stopped at the first zero would
    // return nothing.
    std::string ascii;
    for (int b = 0; b < 0x80; ++b)
        ascii += static_cast<char>(b);
    for (const Page& p : kPages)
        EXPECT_EQ(CCodePageDecoder::ToUtf8(String(ascii), p.page), ascii) << p.iconvName;
    EXPECT_EQ(CCodePageDecoder::ToUtf8(String(ascii), CodePage::Utf8), ascii);
}

TEST(CCodePageDecoder, Utf8PassesWhenWellFormed)
{
    const std::string texts[] = {"", "Nazwa klucza", "Schlüssel-Bzeichnung", "PIN’u", "€ 10", "\xF0\x9F\x94\x91"};
    for (const std::string& text : texts)
        EXPECT_EQ(CCodePageDecoder::ToUtf8(String(text), CodePage::Utf8), text);
}

TEST(CCodePageDecoder, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::string r = "\xEF\xBF\xBD";
    // One U+FFFD stands for one bad byte, not for a whole bad sequence: 0xE2 0x82 before x gives
    // two, and the x is kept.
    const Case cases[] = {
        {"Has\xB3o", "Has" + r + "o"},                // an ISO-8859-2 ł in a UTF-8 text
        {"a\xC5", "a" + r},                           // cut off
        {"\xC0\xAF", r + r},                          // overlong
        {"\xED\xA0\x80", r + r + r},                  // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},          // beyond U+10FFFF
        {"\xE2\x82" "x", r + r + "x"},
        {"\xFF", r},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCodePageDecoder::ToUtf8(String(c.bytes), CodePage::Utf8), c.shown);
}

TEST(CCodePageDecoder, NullGivesTheEmptyText)
{
    // The length of 5 must not lead to a read through the null pointer.
    EXPECT_EQ(CCodePageDecoder::ToUtf8(nullptr, 5, CodePage::Windows1250), "");
    EXPECT_EQ(CCodePageDecoder::ToUtf8(nullptr, 5, CodePage::Utf8), "");
}
