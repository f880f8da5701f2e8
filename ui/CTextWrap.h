#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

// Breaks a line of text into lines no wider than a width, as a reader
// expects: after blanks where there are any, inside a word only where the
// word alone is too wide. Each line keeps the blanks it ends with, so the
// lines joined give the text back unchanged.
class CTextWrap {
public:
    using Measure = std::function<int(const wxString&)>;

    static std::vector<wxString> Lines(const wxString& text, int width, const Measure& measure);

private:
    static size_t FittingLength(const wxString& text, size_t from, int width, const Measure& measure);
};
