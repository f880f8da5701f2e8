/*
 * Fits text to its control by measuring it in the current font and taking one point off until it
 * fits or the smallest size is reached. Caption and Width first claim room to the right, while
 * Wrapped keeps the control's size and estimates the height by wrapping the words itself. The
 * shrinking loops end because Shrink returns false once it can't go lower.
 */
#include "ui/CTextFit.h"

#include <algorithm>

#include <wx/tokenzr.h>
#include <wx/window.h>

bool CTextFit::Shrink(wxWindow& control)
{
    wxFont font = control.GetFont();
    if (!font.IsOk() || font.GetPointSize() <= kSmallestPoints)
        return false;
    font.SetPointSize(font.GetPointSize() - 1);
    control.SetFont(font);
    // The best size may be cached for the old font, and Width compares it again after each shrink.
    control.InvalidateBestSize();
    return true;
}

void CTextFit::Caption(wxWindow& label, int maxRight)
{
    const wxRect rect = label.GetRect();
    const int right = rect.GetRight() + 1;
    const int textWidth = label.GetTextExtent(label.GetLabel()).x;
    if (textWidth <= right)
        return;
    // With right at 100, text 130 wide and maxRight 120, newRight is 120: the label moves by 20
    // and its font then shrinks until the text is at most 120 wide. A maxRight below right moves
    // nothing.
    const int newRight = std::max(right, std::min(maxRight, textWidth));
    label.Move(rect.x + newRight - right, rect.y);
    while (label.GetTextExtent(label.GetLabel()).x > newRight && Shrink(label)) {
    }
}

void CTextFit::Wrapped(wxWindow& label)
{
    const wxSize size = label.GetSize();
    // Measured text comes out a little narrower than the label draws it.
    const int width = size.x * 9 / 10;
    while (WrappedHeight(label, width) > size.y && Shrink(label)) {
    }
}

void CTextFit::Width(wxWindow& control, int maxRight)
{
    const wxRect rect = control.GetRect();
    if (control.GetBestSize().x <= rect.width)
        return;
    const int width = std::max(rect.width, std::min(maxRight - rect.x, control.GetBestSize().x));
    control.SetSize(width, rect.height);
    while (control.GetBestSize().x > width && Shrink(control)) {
    }
}

// Greedy word wrap, as the toolkit's labels wrap.
int CTextFit::WrappedHeight(wxWindow& label, int width)
{
    // Lines are set a little further apart than the glyphs are high.
    const int lineHeight = label.GetTextExtent("Ag").y + 4;
    int lines = 0;
    // Empty paragraphs are returned too, so blank lines count towards the height.
    wxStringTokenizer paragraphs(label.GetLabel(), "\n", wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        const wxString paragraph = paragraphs.GetNextToken();
        wxStringTokenizer words(paragraph, " ", wxTOKEN_STRTOK);
        wxString line;
        ++lines;
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString longer = line.empty() ? word : line + " " + word;
            // A word wider than the width still gets a line to itself and counts as one line, as
            // words are not split here.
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
