// The line breaking of the order table on its own, with a measure that
// behaves as a font does (characters of their own widths, a few pairs
// kerned closer or wider), against the plain search over every length.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/CTextWrap.h"

namespace {

// Widths of a proportional font; "AV", "To" and "Wa" kerned closer, "ff"
// wider, as real fonts do by a pixel.
int FontWidth(const wxString& text, int& measures)
{
    ++measures;
    int width = 0;
    for (size_t i = 0; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        width += c == ' ' ? 3 : c == 'i' || c == 'l' || c == '.' ? 2 : c == 'W' || c == 'M' ? 9 : c >= 0x100 ? 7 : 6;
        if (i > 0) {
            const wxString pair = text.Mid(i - 1, 2);
            width += pair == "AV" || pair == "To" || pair == "Wa" ? -1 : pair == "ff" ? 1 : 0;
        }
    }
    return width;
}

// The longest run that fits, found by trying lengths one by one; broken
// after blanks where there are any.
std::vector<wxString> PlainLines(const wxString& text, int width)
{
    int unused = 0;
    std::vector<wxString> lines;
    size_t from = 0;
    while (from < text.length()) {
        size_t length = 1;
        for (size_t n = 2; n <= text.length() - from; ++n) {
            wxString part = text.Mid(from, n);
            part.Trim(true);
            if (FontWidth(part, unused) <= width)
                length = n;
        }
        if (from + length < text.length()) {
            size_t cut = from + length;
            while (cut > from && text[cut] != ' ' && text[cut - 1] != ' ')
                --cut;
            if (cut > from)
                length = cut - from;
            while (from + length < text.length() && text[from + length] == ' ')
                ++length;
        }
        lines.push_back(text.Mid(from, length));
        from += length;
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

TEST(TextWrap, BreaksAsThePlainSearchDoesAndLosesNothing)
{
    const std::vector<wxString> texts = {
        "",
        "   ",
        "Kwota",
        "100,00 PLN",
        "PL61 1090 1014 0000 0712 1981 2874",
        wxString::FromUTF8("Zapłata za fakturę nr 2024/117 z dnia 14 marca dla firmy Budmex sp. z o.o., całość 1/1"),
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGH",
        "AVAVAVAV ToToTo WaWaWa ffffffff illillill MMMMWWWW",
        "word  with   runs    of     blanks      between them",
        wxString::FromUTF8("ŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚŚ"),
    };
    for (const int width : {-1, 0, 1, 5, 17, 40, 100, 186, 400}) {
        int measures = 0;
        CTextWrap wrap(width, [&measures](const wxString& text) { return FontWidth(text, measures); });
        for (const wxString& text : texts) {
            const std::vector<wxString>& lines = wrap.Lines(text);
            EXPECT_EQ(lines, PlainLines(text, width)) << "width " << width << ": " << text;
            wxString joined;
            for (const wxString& line : lines)
                joined += line;
            EXPECT_EQ(joined, text);
            EXPECT_EQ(CTextWrap::Lines(text, width, [&measures](const wxString& t) { return FontWidth(t, measures); }),
                      lines);
        }
    }
}

// A batch repeats its names and values: a text broken once is not
// measured again, and short texts need no measure beyond their characters'.
TEST(TextWrap, RepeatedAndShortTextsAreNotMeasuredAgain)
{
    int measures = 0;
    CTextWrap wrap(186, [&measures](const wxString& text) { return FontWidth(text, measures); });
    const wxString title = wxString::FromUTF8("Zapłata za fakturę nr 2024/117 z dnia 14 marca dla firmy Budmex");
    const std::vector<wxString> first = wrap.Lines(title);
    ASSERT_GT(first.size(), 1u);
    const int afterFirst = measures;
    EXPECT_EQ(wrap.Lines(title), first);
    EXPECT_EQ(measures, afterFirst);
    wrap.Lines("100,00 PLN");
    wrap.Lines("Kwota");
    // Each new character once, and no text.
    EXPECT_EQ(measures, afterFirst + 7);  // ",", "P", "L", "N", "K", "w", "o"
}

}  // namespace
