#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxDC;
class wxWindow;

// One painted key of the on-screen keyboard.
struct CKey {
    int index = 0;         // position in its table
    bool special = false;  // special keys (Shift, Enter, ...) have their own table
    int width = 0;
    int height = 20;
    int x = 0;             // client coordinates of the top-left corner
    int y = 0;
    bool pressed = false;  // drawn with a white outline
    wxString caption;

    static constexpr int kSmallestPoints = 6;

    // Strictly inside: a click on the outline itself does not count.
    bool Clicked(const wxPoint& p) const;
    // The fill is the DC's current brush; the outline shows the pressed mark.
    void Draw(wxDC& dc) const;
    // Asks the window to repaint this key's rectangle.
    void Refresh(wxWindow& window) const;
};
