#include "ui/CTextFit.h"

#include <algorithm>

#include <wx/font.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

#include "ui/CTextWrap.h"

namespace {

// The one row a caption has in the layout.
constexpr int kCaptionRow = 17;

}  // namespace

int CTextFit::SmallestPoints()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

bool CTextFit::Smaller(wxFont& font, int smallest)
{
    if (!font.IsOk() || font.GetPointSize() <= smallest)
        return false;
    wxFont smaller = font;
    smaller.SetPointSize(font.GetPointSize() - 1);
    // The toolkit draws a control whose font it takes for its own in the
    // window's font instead, which here is larger: the text would be cut.
    if (smaller == wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT))
        return false;
    font = smaller;
    return true;
}

bool CTextFit::Shrink(wxWindow& control, int smallest)
{
    wxFont font = control.GetFont();
    if (!Smaller(font, smallest))
        return false;
    control.SetFont(font);
    control.InvalidateBestSize();
    return true;
}

int CTextFit::Caption(wxWindow& label, int maxRight)
{
    // The caption's own text, on one line again when it was fitted before.
    wxString text = label.GetLabel();
    text.Replace("\n", " ");
    label.SetLabel(text);
    const wxRect rect = label.GetRect();
    const int right = rect.GetRight() + 1;
    const int textWidth = label.GetTextExtent(text).x;
    if (textWidth <= right) {
        label.SetSize(rect.x, rect.y, rect.width, kCaptionRow);
        return 0;
    }
    const int newRight = std::max(right, std::min(maxRight, textWidth));
    const int x = rect.x + newRight - right;
    label.SetSize(x, rect.y, rect.width, kCaptionRow);
    const wxFont own = label.GetFont();
    while (label.GetTextExtent(text).x > newRight && Shrink(label, SmallestPoints())) {
    }
    if (label.GetTextExtent(text).x <= newRight)
        return 0;
    // Not even the toolkit's own size fits: two lines in the caption's own font.
    label.SetFont(own);
    // Two lines, broken at the blank that leaves the longer line shortest.
    size_t best = wxString::npos;
    int bestWidth = 0;
    for (size_t blank = text.find(' '); blank != wxString::npos; blank = text.find(' ', blank + 1)) {
        const int longer = std::max(label.GetTextExtent(text.Left(blank)).x,
                                    label.GetTextExtent(text.Mid(blank + 1)).x);
        if (best == wxString::npos || longer < bestWidth) {
            best = blank;
            bestWidth = longer;
        }
    }
    if (best == wxString::npos)
        return 0;
    label.SetLabel(text.Left(best) + "\n" + text.Mid(best + 1));
    const int lineHeight = label.GetTextExtent("Ag").y;
    const int height = std::max(kCaptionRow, 2 * lineHeight + 2);
    label.SetSize(x, rect.y, rect.width, height);
    return height - kCaptionRow;
}

int CTextFit::Wrapped(wxWindow& label, const wxString& text)
{
    const wxRect room = label.GetRect();
    wxFont font = label.GetFont();
    Lines lines = BreakLines(label, text, font, room.width);
    while (lines.height > room.height && Smaller(font, SmallestPoints()))
        lines = BreakLines(label, text, font, room.width);
    // The label shows the lines as broken here, so that what was measured is
    // what is drawn: the toolkit finds no line of it to break again.
    label.SetFont(font);
    label.SetLabel(lines.text);
    label.InvalidateBestSize();
    const int extra = std::max(0, lines.height - room.height);
    label.SetSize(room.x, room.y, room.width, room.height + extra);
    return extra;
}

void CTextFit::Width(wxWindow& control, int maxRight)
{
    const wxRect rect = control.GetRect();
    if (control.GetBestSize().x <= rect.width)
        return;
    const int width = std::max(rect.width, std::min(maxRight - rect.x, control.GetBestSize().x));
    control.SetSize(width, rect.height);
    while (control.GetBestSize().x > width && Shrink(control, SmallestPoints())) {
    }
}

CTextFit::Lines CTextFit::BreakLines(wxWindow& label, const wxString& text, const wxFont& font, int width)
{
    const auto extent = [&label, &font](const wxString& line) {
        int w = 0, h = 0;
        label.GetTextExtent(line, &w, &h, nullptr, nullptr, &font);
        return wxSize(w, h);
    };
    const CTextWrap::Measure measure = [&extent](const wxString& line) { return extent(line).x; };
    Lines lines;
    int count = 0;
    wxStringTokenizer paragraphs(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        wxString paragraph = paragraphs.GetNextToken();
        paragraph.Trim(true).Trim(false);
        for (wxString line : CTextWrap::Lines(paragraph, width, measure)) {
            if (count++ > 0)
                lines.text += "\n";
            lines.text += line.Trim(true);
        }
    }
    lines.height = std::max(count, 1) * extent("Ag").y;
    return lines;
}
