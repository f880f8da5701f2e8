#pragma once

class wxWindow;

// Keeps a control's text readable in the fixed pixel layout of the signing
// dialog when the toolkit's fonts are wider than the layout was drawn for:
// the control first takes room it may have, then a smaller font; a caption's
// never one smaller than the toolkit's own, but a second line.
class CTextFit {
public:
    // How far a wrapping message may shrink within its fixed room.
    static constexpr int kSmallestMessagePoints = 8;

    // A right-aligned caption whose text would run past the window's left
    // edge: its right edge moves right up to maxRight, then its font shrinks
    // down to the toolkit's; a text still wider goes on two lines in its own
    // font, broken at a blank, and the caption grows downwards by as much.
    // Returns the height it has beyond its one row.
    static int Caption(wxWindow& label, int maxRight);
    // A wrapping static text: its font shrinks until the wrapped text fits
    // the control's size.
    static void Wrapped(wxWindow& label);
    // A control whose label is cut (a radio button): it widens up to
    // maxRight, then its font shrinks down to the toolkit's.
    static void Width(wxWindow& control, int maxRight);
    // The toolkit's own font size, below which no caption shrinks.
    static int SmallestPoints();

private:
    static bool Shrink(wxWindow& control, int smallest);
    static int WrappedHeight(wxWindow& label, int width);
};
