// Reading an event's text back out of the "javascript:" URL the plug-in asks
// the page to load.

#include <gtest/gtest.h>

#include "host/CEventScript.h"

namespace {

const char kFunction[] = "QOMET_callback_native2js";

struct Case {
    const char* url;
    bool decodes;
    // Compared only when `decodes` is true; rejected rows leave it empty.
    const char* text;
};

TEST(EventScript, ReadsTheLiteralAsThePageWould)
{
    const Case cases[] = {
        {"javascript:QOMET_callback_native2js('ready')", true, "ready"},
        {"javascript:QOMET_callback_native2js('')", true, ""},
        {"javascript:QOMET_callback_native2js('a1\\u0020\\u0105\\u0027\\u005C\\u0025')", true, "a1 \xC4\x85'\\%"},
        {"javascript:QOMET_callback_native2js('\\uD83D\\uDCB3')", true, "\xF0\x9F\x92\xB3"},
        {"javascript:QOMET_callback_native2js('\\uD83Dx')", true, "\xEF\xBF\xBDx"},      // lone high surrogate
        {"javascript:QOMET_callback_native2js('\\uDCB3')", true, "\xEF\xBF\xBD"},        // lone low surrogate
        {"javascript:QOMET_callback_native2js('it\\'s\\n\\x41\\\\')", true, "it's\nA\\"},
        {"javascript:QOMET_callback_native2js('100%25%20done')", true, "100% done"},     // percent-decoded first
        {"javascript:QOMET_callback_native2js('%C5%BC\\u00F3')", true, "\xC3\x85\xC2\xBC\xC3\xB3"},  // Latin-1 bytes
        {"javascript:QOMET_callback_native2js('a'b')", false, ""},                      // ends early
        {"javascript:QOMET_callback_native2js('a\\u12')", false, ""},
        {"javascript:QOMET_callback_native2js('a\\')", false, ""},
        {"javascript:QOMET_callback_native2js(\"a\")", false, ""},
        {"javascript:other('a')", false, ""},
        {"https://bank.example/", false, ""},
        {"javascript:QOMET_callback_native2js('a');x()", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A marker value, so that a refused URL which still wrote to the output, even an empty
        // string, is noticed.
        std::string text = "unchanged";
        // ASSERT leaves the whole test at the first row with the wrong verdict; a wrong text alone
        // lets the later rows run.
        ASSERT_EQ(CEventScript::Decode(c.url, kFunction, text), c.decodes);
        EXPECT_EQ(text, c.decodes ? c.text : "unchanged");
    }
}

}  // namespace
