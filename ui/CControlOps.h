#pragma once

#include <wx/font.h>

#include "ui/Rectangle.h"

class wxWindow;

// The window-style operations that every control adapter shares.
class CControlOps {
public:
    // SetWindowPos flag bits.
    static constexpr unsigned int NoSize = 0x1;
    static constexpr unsigned int NoMove = 0x2;

    static int ShowWindow(wxWindow& control, int command);
    static int SetWindowPos(wxWindow& control, int x, int y, int cx, int cy, unsigned int flags);
    static int GetWindowRect(const wxWindow& control, Rectangle* rect);
    static int GetClientRect(const wxWindow& control, Rectangle* rect);

    // The dialogs' text font: default family, normal, UTF-8.
    static wxFont DialogFont(int points = 12);
};
