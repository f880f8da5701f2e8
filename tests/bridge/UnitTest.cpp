// The bridge's pure pieces: the integer rule, argument copies, and the
// escaping of event texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bridge/MethodTable.h"
#include "bridge/NPVariantToInt.h"
#include "bridge/event/JavaScriptEscape.h"

namespace {

NPVariant Int(int32_t v)
{
    NPVariant n;
    n.type = NPVariantType_Int32;
    n.value.intValue = v;
    return n;
}

NPVariant Dbl(double v)
{
    NPVariant n;
    n.type = NPVariantType_Double;
    n.value.doubleValue = v;
    return n;
}

// Borrows the characters of s instead of copying them, so s must outlive the variant. The length
// is passed separately, which lets a text hold a NUL.
NPVariant Str(const std::string& s)
{
    NPVariant n;
    n.type = NPVariantType_String;
    n.value.stringValue.UTF8Characters = s.data();
    n.value.stringValue.UTF8Length = static_cast<uint32_t>(s.size());
    return n;
}

NPVariant Kind(NPVariantType type)
{
    NPVariant n;
    n.type = type;
    n.value.objectValue = nullptr;
    return n;
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(IntegerRule, Table)
{
    // Strings are kept alive for the variants that point into them.
    const std::string texts[] = {"10", "  -42abc", "+7", "abc", "", "12 34", "2147483647", "99999999999",
                                 "-99999999999", std::string("5\0" "9", 3), "0x1F", "\t\n 3"};
    // Doubles are cut toward zero and must then fit: 2147483647.5 becomes kMax, while
    // 2147483648.0, NaN and both infinities become kMin. Digit strings out of range stop at the
    // nearer end instead, so "99999999999" is kMax. Text with no leading number is 0, and "0x1F"
    // is 0 too, because reading stops at the x. Types other than number and string give -1.
    const struct {
        NPVariant value;
        int32_t expected;
    } cases[] = {
        {Int(10), 10},
        {Int(-5), -5},
        {Int(kMin), kMin},
        {Dbl(10.9), 10},
        {Dbl(-10.9), -10},
        {Dbl(0.999), 0},
        {Dbl(2147483647.0), kMax},
        {Dbl(2147483647.5), kMax},
        {Dbl(2147483648.0), kMin},
        {Dbl(-2147483648.0), kMin},
        {Dbl(-2147483649.0), kMin},
        {Dbl(std::numeric_limits<double>::quiet_NaN()), kMin},
        {Dbl(std::numeric_limits<double>::infinity()), kMin},
        {Dbl(-std::numeric_limits<double>::infinity()), kMin},
        {Str(texts[0]), 10},
        {Str(texts[1]), -42},
        {Str(texts[2]), 7},
        {Str(texts[3]), 0},
        {Str(texts[4]), 0},
        {Str(texts[5]), 12},
        {Str(texts[6]), kMax},
        {Str(texts[7]), kMax},
        {Str(texts[8]), kMin},
        {Str(texts[9]), 5},
        {Str(texts[10]), 0},
        {Str(texts[11]), 3},
        {Kind(NPVariantType_Void), -1},
        {Kind(NPVariantType_Null), -1},
        {Kind(NPVariantType_Bool), -1},
        {Kind(NPVariantType_Object), -1},
    };
    int row = 0;
    for (const auto& c : cases) {
        // A variant has no readable print form, so a failure names its row, counted from 0: row 8
        // is 2147483648.0.
        EXPECT_EQ(NPVariant_To_Int(c.value), c.expected) << "row " << row;
        ++row;
    }
}

TEST(IntegerRule, StringTakenUpToItsLength)
{
    const std::string text = "123456";
    NPVariant v = Str(text);
    // The buffer goes on with more digits; reading past the length would give 123456.
    v.value.stringValue.UTF8Length = 3;
    EXPECT_EQ(NPVariant_To_Int(v), 123);
}

TEST(CallArguments, TextCopiedUpToItsLengthAndCutAtNul)
{
    CallArguments arguments;
    const std::string withNul("Jan\0Kowalski", 12);
    const std::string plain = "abcdef";
    NPString cut{withNul.data(), 12};
    NPString part{plain.data(), 3};
    NPString empty{nullptr, 0};
    ASSERT_TRUE(arguments.AddText(cut));
    ASSERT_TRUE(arguments.AddText(part));
    ASSERT_TRUE(arguments.AddText(empty));
    arguments.AddNumber(7);
    // Texts and numbers share one index: the three texts take 0 to 2 and the number is 3. The NUL
    // cuts 12 bytes to "Jan", and a null pointer of length 0 must read as an empty text, not as
    // null.
    EXPECT_STREQ(arguments.Text(0), "Jan");
    EXPECT_STREQ(arguments.Text(1), "abc");
    EXPECT_STREQ(arguments.Text(2), "");
    EXPECT_EQ(arguments.Number(3), 7);
}

TEST(MethodRules, NamesInTheirOrder)
{
    // Compared position by position, so a swapped pair fails even with all names present. Should
    // kMethodCount grow, the extra entries here are null and the check fails too.
    const char* const names[kMethodCount] = {
        "TestComponent", "ShowKeyboard", "SetLanguage", "SetKey", "Sign", "RemoveKey", "RegisterCert",
        "Sign2", "AddCardModel", "ChangePIN", "Login", "ReLogin", "CheckCardStatus", "GenerateNewRequest",
        "InsertNewCertificate", "GenerateRequest", "InsertCertificate", "SetSignDialogType"};
    for (int i = 0; i < kMethodCount; ++i) {
        EXPECT_STREQ(methodRules[i].name, names[i]);
    }
}

TEST(JavaScriptEscape, Table)
{
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"Abc019xyzXYZ", "Abc019xyzXYZ"},
        {"a b", "a\\u0020b"},
        {"'", "\\u0027"},
        {"\"", "\\u0022"},
        {"\\", "\\u005C"},
        {"%41", "\\u002541"},
        {"\n\r\t", "\\u000A\\u000D\\u0009"},
        {"</script>", "\\u003C\\u002Fscript\\u003E"},
        {"ąćęłńóśźż", "\\u0105\\u0107\\u0119\\u0142\\u0144\\u00F3\\u015B\\u017A\\u017C"},
        {"ĄĆĘŁŃÓŚŹŻ", "\\u0104\\u0106\\u0118\\u0141\\u0143\\u00D3\\u015A\\u0179\\u017B"},
        {"äöüß", "\\u00E4\\u00F6\\u00FC\\u00DF"},
        {"\xE2\x82\xAC", "\\u20AC"},
        {"\xF0\x9F\x92\xB3", "\\uD83D\\uDCB3"},
        {"\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},
        // Not UTF-8: each bad byte one replacement character.
        {"\xB1", "\\uFFFD"},
        {"a\xC4", "a\\uFFFD"},
        {"\xC0\xAF", "\\uFFFD\\uFFFD"},
        {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},
        {"\xF5\x80\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeForJavaScript(c.text), c.escaped) << c.text;
    }
    EXPECT_EQ(escapeForJavaScript(nullptr), "");
}

}  // namespace
