#include "ui/CTextFit.h"

#include <algorithm>

#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

namespace {

// The one row a caption has in the layout.
constexpr int kCaptionRow = 17;

}  // namespace

int CTextFit::SmallestPoints()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

bool CTextFit::Shrink(wxWindow& control, int smallest)
{
    wxFont font = control.GetFont();
    if (!font.IsOk() || font.GetPointSize() <= smallest)
        return false;
    font.SetPointSize(font.GetPointSize() - 1);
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

void CTextFit::Wrapped(wxWindow& label)
{
    const wxSize size = label.GetSize();
    // Measured text comes out a little narrower than the label draws it.
    const int width = size.x * 9 / 10;
    while (WrappedHeight(label, width) > size.y && Shrink(label, kSmallestMessagePoints)) {
    }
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

// Greedy word wrap, as the toolkit's labels wrap.
int CTextFit::WrappedHeight(wxWindow& label, int width)
{
    // Lines are set a little further apart than the glyphs are high.
    const int lineHeight = label.GetTextExtent("Ag").y + 4;
    int lines = 0;
    wxStringTokenizer paragraphs(label.GetLabel(), "\n", wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        const wxString paragraph = paragraphs.GetNextToken();
        wxStringTokenizer words(paragraph, " ", wxTOKEN_STRTOK);
        wxString line;
        ++lines;
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && label.GetTextExtent(longer).x > width) {
                ++lines;
                line = word;
            } else {
                line = longer;
            }
        }
    }
    return lines * lineHeight;
}
