/*
 * Checks String as a holder of bytes rather than characters: lengths, formatting results,
 * comparisons and copies are all measured in UTF-8 or raw bytes. Each test builds its own objects,
 * so none depends on another or on their order.
 */
#include "text/String.h"

#include <gtest/gtest.h>

TEST(String, NullPointersGiveTheEmptyText)
{
    // The typed variables choose the const char* or const unsigned char* constructor; a bare
    // nullptr would fit both pointer types.
    const char* nullText = nullptr;
    const unsigned char* nullBytes = nullptr;
    EXPECT_EQ(String(nullText).GetLength(), 0);
    EXPECT_EQ(String(nullBytes).GetLength(), 0);

    String assigned("kept");
    assigned = nullText;
    EXPECT_EQ(assigned, "");
}

TEST(String, LengthCountsBytes)
{
    EXPECT_EQ(String("Hasło").GetLength(), 6);  // ł is two UTF-8 bytes
    const unsigned char bytes[] = {0x48, 0x61, 0x73, 0xB3, 0x6F, 0};
    EXPECT_EQ(String(bytes).GetLength(), 5);
    // With an explicit length the zero byte is content, so it counts and does not end the text.
    EXPECT_EQ(String("a\0b", 3).GetLength(), 3);
}

TEST(String, FormatReplacesContentAndReturnsBytesProduced)
{
    String s("old content");
    // Three bytes for "56|", then Ł, ó and ź at two bytes each and d at one: 3 + 7 = 10.
    EXPECT_EQ(s.Format("%d|%s", 56, "Łódź"), 10);
    EXPECT_EQ(s, "56|Łódź");
}

TEST(String, FormatCopiesPercentSignsOfAnArgument)
{
    String s;
    EXPECT_EQ(s.Format("%s", "100% of %d"), 10);
    EXPECT_EQ(s, "100% of %d");
}

TEST(String, FormatOfAnEmptyResult)
{
    String s("x");
    EXPECT_EQ(s.Format("%s", ""), 0);
    EXPECT_EQ(s, "");
}

TEST(String, FormatOfALongText)
{
    const std::string longText(10000, 'q');
    String s;
    EXPECT_EQ(s.Format("<%s>", longText.c_str()), 10002);
    EXPECT_EQ(s, "<" + longText + ">");
}

TEST(String, InsertAppendsWhateverThePosition)
{
    struct Case {
        const char* start;
        int position;
        const char* text;
        const char* expected;
    };
    // The positions 0, 5, 1 and -1 lie before, beyond, at and below the end of the start text, yet
    // each expected value is start followed by text.
    const Case cases[] = {
        {"", 0, "", ""},
        {"", 5, "B", "B"},
        {"A", 0, "B", "AB"},
        {"A", 1, "", "A"},
        {"0|", -1, "key|sig", "0|key|sig"},
    };
    for (const Case& c : cases) {
        String s(c.start);
        s.Insert(c.position, c.text);
        EXPECT_EQ(s, c.expected) << c.start << " + " << c.text;
    }
}

TEST(String, CopiesAreIndependent)
{
    const String original("Nazwa klucza");
    String a = original;
    String b = original;
    a += " zmieniona";
    EXPECT_EQ(b, "Nazwa klucza");
    EXPECT_EQ(original, "Nazwa klucza");
    EXPECT_EQ(a, "Nazwa klucza zmieniona");
}

TEST(String, AssignmentFromStandardStrings)
{
    String s;
    s = std::string("abc");
    EXPECT_EQ(s, "abc");
    s = 'z';
    EXPECT_EQ(s, "z");
    String joined = s + "|" + String("tail");
    EXPECT_EQ(joined, "z|tail");
}
