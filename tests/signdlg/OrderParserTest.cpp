/*
 * Checks how COrderParser turns the text of an order into what the signing window shows: rows of
 * name and value, or one joined text when the order starts with "MULTILINE|". The table cases run
 * through a single parameterised test that parses a text and compares all its rows, first for
 * ordinary orders and then for malformed ones. Further tests cover limits, very long runs of empty
 * records, random texts and a parser used twice. Order headings follow the language in
 * CMyString::m_iType, which is shared by the whole program, so the tests that expect "Zlecenie"
 * need it to be 0.
 */
#include <gtest/gtest.h>

#include "text/CMyString.h"

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ui/COrderParser.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Copies the parser's rows into plain pairs, which GoogleTest can compare as a whole and print
// when they differ.
Rows RowsOf(const COrderParser& parser)
{
    Rows rows;
    for (const COrderParser::Row& row : parser.Rows())
        rows.emplace_back(row.parameter, row.value);
    return rows;
}

// The text is a std::string and not a char pointer because one case holds a zero byte in its
// middle, which a C string could not carry past.
struct TableCase {
    const char* what;
    std::string text;  // Windows-1250 display copy
    Rows rows;         // ISO-8859-2
};

// GoogleTest finds this by argument lookup and prints the description for a failed case. The test
// names are only "case0", "case1" and so on, so this is what tells the cases apart.
void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.what;
}

class OrderTable : public testing::TestWithParam<TableCase> {};

TEST_P(OrderTable, GivesTheRows)
{
    const TableCase& c = GetParam();
    COrderParser parser;
    // The length comes from the std::string, so the case with a zero byte passes all 13 bytes and
    // the parser itself has to stop at the zero.
    parser.Parse(String(c.text), c.text.size());
    EXPECT_FALSE(parser.IsMultiline());
    EXPECT_EQ(RowsOf(parser), c.rows);
    EXPECT_TRUE(parser.MultilineText().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OrderTable,
    testing::Values(
        TableCase{"two records, a two-line value",
                  "1:Kwota:100,00 PLN|2:Tytu\xB3:Faktura 7\nmarzec|",
                  {{"Kwota", "100,00 PLN"}, {"Tytu\xB3", "Faktura 7"}, {"", "marzec"}}},
        TableCase{"an empty value adds no row", "1:A:|2:B:x|", {{"B", "x"}}},
        TableCase{"order separators where they occur",
                  "_ZLECENIE_|1:A:x|_ZLECENIE_|2:B:y|",
                  {{"Zlecenie 1/2", ""}, {"A", "x"}, {"Zlecenie 2/2", ""}, {"B", "y"}}},
        TableCase{"nothing after the end of the shown part",
                  "1:A:x|_IDENTYFIKACJA|3:C:hidden|", {{"A", "x"}}},
        TableCase{"separator right before the end", "1:A:x|_ZLECENIE_|_IDENTYFIKACJA:C:z|",
                  {{"A", "x"}, {"Zlecenie 1/1", ""}}},
        TableCase{"CR LF at the end: no CR, one empty row", "1:A:x\r\n|", {{"A", "x"}, {"", ""}}},
        TableCase{"LF at the end adds an empty row", "1:A:x\n|", {{"A", "x"}, {"", ""}}},
        TableCase{"CR inside a line stays", "1:A:x\ry|", {{"A", "x\ry"}}},
        TableCase{"a zero byte ends the text", std::string("1:A:x|\0" "2:B:y|", 13), {{"A", "x"}}},
        TableCase{"Windows-1250 letters shown as ISO-8859-2", "1:\x8Cwiat:\x9C\xB9\x9F|",
                  {{"\xA6wiat", "\xB6\xB1\xBC"}}},
        TableCase{"no closing bar: the value is dropped", "1:A:x|2:B:y", {{"A", "x"}}},
        TableCase{"no colon at all", "nothing here", {}},
        TableCase{"empty text", "", {}},
        TableCase{"the identifier never shows", "IDENT:Name:Value|", {{"Name", "Value"}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return "case" + std::to_string(info.index); });

// The bytes shown of the text itself: an order's heading row is the
// window's own words, one for each 11-byte separator.
size_t ShownBytes(const COrderParser& parser)
{
    size_t bytes = parser.MultilineText().size();
    for (const COrderParser::Row& row : parser.Rows()) {
        // The starts-with test knows the Polish heading only, so ShownBytes counts correctly only
        // while the language is 0. "Zlecenie 1/2" is 12 bytes itself but is counted as the 11
        // bytes of the separator it came from.
        const bool heading = row.value.empty() && row.parameter.rfind("Zlecenie ", 0) == 0;
        bytes += heading ? std::strlen("_ZLECENIE_|") : row.parameter.size() + row.value.size();
    }
    return bytes;
}

// Records that run into each other: each is read between its own bounds, so
// no part of the text is shown twice.
INSTANTIATE_TEST_SUITE_P(
    Malformed, OrderTable,
    testing::Values(
        TableCase{"empty records between two", "1:A:x||||2:B:y|", {{"A", "x"}, {"B", "y"}}},
        TableCase{"a record without colons", "1:A:x|junk|2:B:y|", {{"A", "x"}, {"B", "y"}}},
        TableCase{"a record with one colon", "1:A:x|2:Bz|3:C:y|", {{"A", "x"}, {"C", "y"}}},
        TableCase{"a lone colon", "1:A:x|:|2:B:y|", {{"A", "x"}, {"B", "y"}}},
        TableCase{"bars before the first colon", "||1:A:x|2:B:y|", {{"A", "x"}, {"B", "y"}}},
        TableCase{"colons inside a value", "1:A:12:30|", {{"A", "12:30"}}},
        TableCase{"no colon after the last bar", "1:A:x|tail", {{"A", "x"}}},
        TableCase{"a far record after many bars",
                  "x:y:z|" + std::string(50, '|') + ":name:v|", {{"y", "z"}, {"name", "v"}}},
        TableCase{"a separator inside a value", "1:A:x_ZLECENIE_|2:B:y|",
                  {{"A", "x_ZLECENIE_"}, {"B", "y"}}},
        TableCase{"only separators and bars", "|_ZLECENIE_||_ZLECENIE_|", {}},
        TableCase{"no colon left: the parse stops", "1:A:x|junk|_ZLECENIE_|", {{"A", "x"}}},
        TableCase{"a separator after a record without colons", "1:A:x|junk|_ZLECENIE_|2:B:y|",
                  {{"A", "x"}, {"Zlecenie 1/1", ""}, {"B", "y"}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return "case" + std::to_string(info.index); });

TEST(OrderParser, RecordsRunningIntoEachOtherShowTheFarValueOnce)
{
    // Longer than the limit on a value, so the row must hold exactly kValueLimit bytes. Two rows
    // are expected in all: "y" with "z", and "name" with the cut value; the 150000 bars add none.
    const std::string value(100000, 'v');
    const std::string text = "x:y:z|" + std::string(150000, '|') + ":name:" + value + "|";
    COrderParser parser;
    parser.Parse(String(text), text.size());
    ASSERT_EQ(parser.Rows().size(), 2u);
    EXPECT_EQ(parser.Rows()[1].parameter, "name");
    EXPECT_EQ(parser.Rows()[1].value.size(), COrderParser::kValueLimit);
    EXPECT_LE(ShownBytes(parser), text.size());
}

TEST(OrderParser, MultilineRecordsRunningIntoEachOtherShowTheFarValueOnce)
{
    // The joined text has no names in it, so "z" is followed directly by the far value. A value
    // read twice would show as more than 1001 bytes.
    const std::string text = "MULTILINE|x:y:z|" + std::string(150000, '|') + ":name:" + std::string(1000, 'v') + "|";
    COrderParser parser;
    parser.Parse(String(text), text.size());
    EXPECT_EQ(parser.MultilineText(), "z" + std::string(1000, 'v'));
}

// Texts built from the pieces of the record format, shorter than a hundred
// order separators, so every heading is no longer than its separator.
TEST(OrderParser, ShownBytesNeverExceedTheText)
{
    const std::vector<std::string> pieces = {":", "|", "a", "\n", "\r\n", "_ZLECENIE_|",
                                             "_IDENTYFIKACJA", "MULTILINE|", "1:A:x|", "::", "||"};
    // A fixed seed gives the same 2000 texts on each run, so a failure can be repeated. The
    // numbers are reduced with % because the standard fixes the output of mt19937 but not that of
    // its distributions.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // From 0 to 79 pieces, so the empty text is tried too.
        const size_t count = random() % 80;
        for (size_t i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        COrderParser parser;
        parser.Parse(String(text), text.size());
        ASSERT_LE(ShownBytes(parser), text.size()) << text;
        // ShownBytes counts a row with empty name and value as nothing, so a flood of empty rows
        // would pass the check above; this one bounds their number.
        ASSERT_LE(parser.Rows().size(), text.size()) << text;
    }
}

TEST(OrderParser, CutsNamesTo127Bytes)
{
    const std::string name(200, 'n');
    COrderParser parser;
    const std::string text = "1:" + name + ":v|";
    parser.Parse(String(text), text.size());
    ASSERT_EQ(parser.Rows().size(), 1u);
    EXPECT_EQ(parser.Rows()[0].parameter, std::string(127, 'n'));
}

TEST(OrderParser, CutsValuesToTheDataLength)
{
    COrderParser parser;
    // The length passed bounds the value and not the text read: the first 5 bytes of the text are
    // "1:A:a", yet the value comes out as the 5 bytes "abcde".
    parser.Parse(String("1:A:abcdefgh|"), 5);
    ASSERT_EQ(parser.Rows().size(), 1u);
    EXPECT_EQ(parser.Rows()[0].value, "abcde");
}

TEST(OrderParser, CutsValuesTo64000Bytes)
{
    const std::string text = "MULTILINE|1:A:" + std::string(70000, 'v') + "|";
    COrderParser parser;
    parser.Parse(String(text), text.size());
    EXPECT_EQ(parser.MultilineText().size(), 64000u);
}

TEST(OrderParser, MultilineJoinsTheValues)
{
    COrderParser parser;
    // Each piece shows one rule: the line feed in the first value stays, the separator becomes
    // "-", the empty value of record 3 adds nothing, and record 4 lies behind the end of the shown
    // part.
    const std::string text = "MULTILINE|1:A:Przelew\n|_ZLECENIE_|2:B:na konto|3:C:|_IDENTYFIKACJA|4:D:x|";
    parser.Parse(String(text), text.size());
    EXPECT_TRUE(parser.IsMultiline());
    EXPECT_TRUE(parser.Rows().empty());
    EXPECT_EQ(parser.MultilineText(), "Przelew\n-na konto");
}

TEST(OrderParser, MultilineTextKeepsItsCodePage)
{
    COrderParser parser;
    // The same two bytes become A6 and B6 in a table row; in the joined text they stay as they
    // came.
    const std::string text = "MULTILINE|1:A:\x8C\x9C|";
    parser.Parse(String(text), text.size());
    EXPECT_EQ(parser.MultilineText(), "\x8C\x9C");
}

TEST(OrderParser, ParsesAgainFromScratch)
{
    COrderParser parser;
    // The first parse leaves a text and the multiline flag behind; the second must clear both, or
    // its row would stand beside the old "x".
    parser.Parse(String("MULTILINE|1:A:x|"), 16);
    parser.Parse(String("1:B:y|"), 6);
    EXPECT_FALSE(parser.IsMultiline());
    EXPECT_TRUE(parser.MultilineText().empty());
    EXPECT_EQ(RowsOf(parser), (Rows{{"B", "y"}}));
}

}  // namespace

namespace {

// A batch says of each order which of how many it is, in the face's language.
TEST(OrderBatch, HeadingsCountTheOrdersInEveryLanguage)
{
    const int saved = CMyString::m_iType;
    String batch;
    // Five orders of one record each. An order gives a heading row and a record row, so ten rows
    // are expected, with headings at the even indexes 0 to 8.
    for (int i = 1; i <= 5; ++i)
        batch += "_ZLECENIE_|1:Kwota:" + std::to_string(i) + ",00 PLN|";
    const char* const headings[] = {"Zlecenie %d/5", "Order %d/5", "Auftrag %d/5"};
    for (int language = 0; language < 3; ++language) {
        // Set before the parse, because the parser puts the heading's words into the rows while it
        // parses.
        CMyString::m_iType = language;
        COrderParser parser;
        parser.Parse(batch, batch.size());
        ASSERT_EQ(parser.Rows().size(), 10u);
        for (int i = 0; i < 5; ++i) {
            String heading;
            heading.Format(headings[language], i + 1);
            EXPECT_EQ(parser.Rows()[2 * i].parameter, heading) << language;
            EXPECT_EQ(parser.Rows()[2 * i].value, "");
            EXPECT_EQ(parser.Rows()[2 * i + 1].value, std::to_string(i + 1) + ",00 PLN");
        }
    }
    // The language outlives this test, and the table cases expect Polish headings.
    CMyString::m_iType = saved;
}

}  // namespace
