#pragma once

// The plug-in's windows in the native host belong to no browser window, so
// the window manager would place them anywhere and may keep them behind the
// browser without the keyboard focus. Each top-level window that is not
// transient for another one is centred on its monitor when it first shows
// and brought to the front with the focus, as a browser's own dialog is.
class CDialogPresenter {
public:
    // Watches every window of this process's toolkit from now on.
    static void Install();
};
