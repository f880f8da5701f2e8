#include "ui/CTextWrap.h"

std::vector<wxString> CTextWrap::Lines(const wxString& text, int width, const Measure& measure)
{
    std::vector<wxString> lines;
    size_t from = 0;
    while (from < text.length()) {
        size_t length = FittingLength(text, from, width, measure);
        if (from + length < text.length()) {
            // Back to the last blank of the line, blanks kept on it.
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

// The longest run from `from` that fits, blanks at its end not counted; at
// least one character, so that a very narrow width still makes progress.
size_t CTextWrap::FittingLength(const wxString& text, size_t from, int width, const Measure& measure)
{
    size_t low = 1;
    size_t high = text.length() - from;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        wxString part = text.Mid(from, middle);
        part.Trim(true);
        if (measure(part) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}
