#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include <wx/hashmap.h>
#include <wx/string.h>

// Breaks a line of text into lines no wider than a width, as a reader
// expects: after blanks where there are any, inside a word only where the
// word alone is too wide. Each line keeps the blanks it ends with, so the
// lines joined give the text back unchanged.
//
// One wrapper breaks many texts with few measures: a text it has broken
// before is not measured again, each character's width is measured once,
// and a run whose characters' widths add up to well within the width (or
// well beyond it) is taken as fitting (or not) without a measure: a run is
// as wide as its characters alone, give or take a pixel or two each for
// rounding and kerning.
class CTextWrap {
public:
    using Measure = std::function<int(const wxString&)>;

    CTextWrap(int width, Measure measure);

    // The lines of `text`; they stay with the wrapper.
    const std::vector<wxString>& Lines(const wxString& text);

    static std::vector<wxString> Lines(const wxString& text, int width, const Measure& measure);

private:
    std::vector<wxString> Break(const wxString& text);
    size_t FittingLength(const wxString& text, size_t from);
    // Whether the `length` characters from `from`, blanks at their end not
    // counted, fit.
    bool Fits(const wxString& text, size_t from, size_t length);
    int CharWidth(wxUniChar c);

    int m_width;
    Measure m_measure;
    std::unordered_map<wxString, std::vector<wxString>, wxStringHash, wxStringEqual> m_broken;
    std::unordered_map<wxUint32, int> m_charWidths;
    // The widths of the text being broken, added up from its start.
    std::vector<int> m_sums;
};
