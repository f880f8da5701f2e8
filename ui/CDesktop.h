#pragma once

class wxDialog;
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
    // Once the dialog has its size: centres it on its owner.
    static void Centre(wxDialog& dialog);
    // The owner's client area on the screen: the parent's, else the
    // browser's top-level window's, else the screen's.
    static wxRect OwnerArea(const wxDialog& dialog);
    // The X window of the browser's top-level window, or 0.
    static unsigned long BrowserTopLevel();
};
