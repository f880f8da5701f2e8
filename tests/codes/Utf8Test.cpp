#include <gtest/gtest.h>

#include <string>

#include "codes/Utf8.h"

namespace {

struct Case {
    const char* name;
    std::string text;
    size_t firstInvalid;  // npos: valid throughout
    std::string repaired;
};

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(Utf8, TellsWhereATextStopsBeingUtf8AndRepairsIt)
{
    const size_t valid = std::string::npos;
    const Case cases[] = {
        {"empty", "", valid, ""},
        {"ascii longer than a word", "order 1234567890 to PL61", valid, "order 1234567890 to PL61"},
        {"two, three and four bytes", "\xC5\x82\xE2\x82\xAC\xF0\x9F\x92\xB6", valid, "\xC5\x82\xE2\x82\xAC\xF0\x9F\x92\xB6"},
        {"stray continuation", "ab\x80" "cd", 2, "ab" + kFffd + "cd"},
        {"overlong two bytes", "\xC0\xAF", 0, kFffd + kFffd},
        {"overlong three bytes", "x\xE0\x80\xAF", 1, "x" + kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", 0, kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, kFffd + kFffd + kFffd + kFffd},
        {"cut off at the end", "12345678\xE2\x82", 8, "12345678" + kFffd + kFffd},
        {"latin-2 byte after eight ascii", "Zlecenie \xB3", 9, "Zlecenie " + kFffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8::FirstInvalid(c.text), c.firstInvalid == valid ? c.text.size() : c.firstInvalid);
        EXPECT_EQ(Utf8::IsValid(c.text), c.firstInvalid == valid);
        EXPECT_EQ(Utf8::Repaired(c.text), c.repaired);
    }
}
