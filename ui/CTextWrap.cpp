#include "ui/CTextWrap.h"

#include <algorithm>

CTextWrap::CTextWrap(int width, Measure measure) : m_width(width), m_measure(std::move(measure)) {}

const std::vector<wxString>& CTextWrap::Lines(const wxString& text)
{
    auto known = m_broken.find(text);
    if (known == m_broken.end())
        known = m_broken.emplace(text, Break(text)).first;
    return known->second;
}

std::vector<wxString> CTextWrap::Lines(const wxString& text, int width, const Measure& measure)
{
    return CTextWrap(width, measure).Break(text);
}

std::vector<wxString> CTextWrap::Break(const wxString& text)
{
    // The characters' widths added up from the start.
    m_sums.assign(1, 0);
    m_sums.reserve(text.length() + 1);
    for (const wxUniChar c : text)
        m_sums.push_back(m_sums.back() + CharWidth(c));
    std::vector<wxString> lines;
    size_t from = 0;
    while (from < text.length()) {
        size_t length = FittingLength(text, from);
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
// Widths grow with the run, so the first run that does not fit ends the
// search; it starts where the characters' widths say the end is.
size_t CTextWrap::FittingLength(const wxString& text, size_t from)
{
    const size_t whole = text.length() - from;
    if (Fits(text, from, whole))
        return whole;
    size_t low = 1;
    size_t high = whole - 1;
    // Never probes 1: it is the answer when nothing longer fits.
    const auto probe = [&](size_t length) {
        if (Fits(text, from, length))
            low = length;
        else
            high = length - 1;
    };
    if (low < high) {
        size_t guess = 0;
        while (guess < whole && m_sums[from + guess + 1] - m_sums[from] <= m_width)
            ++guess;
        const size_t first = std::clamp(guess, low + 1, high);
        probe(first);
        // The guess is seldom more than a character off.
        if (low < high)
            probe(low == first ? low + 1 : high);
    }
    while (low < high)
        probe((low + high + 1) / 2);
    return low;
}

bool CTextWrap::Fits(const wxString& text, size_t from, size_t length)
{
    while (length > 0 && text[from + length - 1] == ' ')
        --length;
    const int sum = m_sums[from + length] - m_sums[from];
    const int slack = static_cast<int>(length) + 1;
    if (sum + slack <= m_width)
        return true;
    if (sum - 2 * slack > m_width)
        return false;
    return m_measure(text.Mid(from, length)) <= m_width;
}

int CTextWrap::CharWidth(wxUniChar c)
{
    const auto known = m_charWidths.find(c.GetValue());
    if (known != m_charWidths.end())
        return known->second;
    const int width = m_measure(wxString(c));
    m_charWidths.emplace(c.GetValue(), width);
    return width;
}
