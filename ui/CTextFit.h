#pragma once

#include <wx/string.h>

class wxFont;
class wxWindow;

// Keeps a control's text readable in the fixed pixel layout of the signing
// dialog when the toolkit's fonts are wider than the layout was drawn for:
// the control first takes room it may have, then a smaller font, never one
// smaller than the toolkit's own, and then more lines.
class CTextFit {
public:
    // A right-aligned caption whose text would run past the window's left
    // edge: its right edge moves right up to maxRight, then its font shrinks
    // down to the toolkit's; a text still wider goes on two lines in its own
    // font, broken at a blank, and the caption grows downwards by as much.
    // Returns the height it has beyond its one row.
    static int Caption(wxWindow& label, int maxRight);
    // A message of paragraphs in a label: `text` broken at blanks into lines
    // no wider than the label, its font shrinking until the lines fit the
    // label's height, down to the toolkit's; a text still higher keeps that
    // size and the label grows downwards by the lines it needs. Returns the
    // height it has beyond its room.
    static int Wrapped(wxWindow& label, const wxString& text);
    // A control whose label is cut (a radio button): it widens up to
    // maxRight, then its font shrinks down to the toolkit's.
    static void Width(wxWindow& control, int maxRight);
    // The toolkit's own font size, below which no caption shrinks.
    static int SmallestPoints();

private:
    // `font` one point smaller, unless that is below `smallest` or the
    // toolkit's own font.
    static bool Smaller(wxFont& font, int smallest);
    static bool Shrink(wxWindow& control, int smallest);
    // A text broken into lines, and their height.
    struct Lines {
        wxString text;
        int height = 0;
    };
    // `text` in lines no wider than `width` in `font`.
    static Lines BreakLines(wxWindow& label, const wxString& text, const wxFont& font, int width);
};
