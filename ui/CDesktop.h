#pragma once

class wxDialog;
class wxWindow;
class wxRect;

// How a plug-in window behaves on the customer's desktop, with or without a
// window manager: it belongs to the window it was opened from (its parent
// dialog, else the browser's top-level window), opens centred on that
// window (or the screen), comes up raised with the keyboard focus, and
// answers Return and Escape as its buttons do.
class CDesktop {
public:
    // Right after the toolkit window is created.
    static void Attach(wxDialog& dialog);
    // Once the dialog is laid out: fits its buttons, centres it on its owner.
    static void Arrange(wxDialog& dialog);
    // Centres the dialog on its owner.
    static void Centre(wxDialog& dialog);
    // Puts the dialog next to the window it serves, never over it: below
    // it, else beside it, else above it, wherever the screen has room;
    // on a screen too small for any, where it covers least of it.
    static void PlaceBeside(wxDialog& dialog, const wxWindow& served);
    // Every text button gets the toolkit's button font and at least the
    // width its text needs; a button that would then touch or overlap the
    // one before it in its row moves right.
    static void FitButtons(wxWindow& dialog);
    // Makes the client area as large as the controls need, with the margin
    // the first control keeps from the top-left corner.
    static void FitToControls(wxDialog& dialog);
    // The owner's client area on the screen: the parent's, else the
    // browser's top-level window's, else the screen's.
    static wxRect OwnerArea(const wxDialog& dialog);
    // The X window of the browser's top-level window, or 0.
    static unsigned long BrowserTopLevel();
};
