#pragma once

class wxWindow;

// Keeps a control's text readable in the fixed pixel layout of the signing
// dialog when the toolkit's fonts are wider than the layout was drawn for:
// the control first takes room it may have, then a smaller font.
class CTextFit {
public:
    static constexpr int kSmallestPoints = 8;

    // A right-aligned caption whose text would run past the window's left
    // edge: its right edge moves right up to maxRight, then its font shrinks.
    static void Caption(wxWindow& label, int maxRight);
    // A wrapping static text: its font shrinks until the wrapped text fits
    // the control's size.
    static void Wrapped(wxWindow& label);
    // A control whose label is cut (a radio button): it widens up to
    // maxRight, then its font shrinks.
    static void Width(wxWindow& control, int maxRight);

private:
    static bool Shrink(wxWindow& control);
    static int WrappedHeight(wxWindow& label, int width);
};
