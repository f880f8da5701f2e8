#pragma once

class wxDialog;

// What a window manager sends when the window's close box is clicked
// (Xvfb runs none): WM_DELETE_WINDOW to the dialog's X window.
void SendCloseBox(wxDialog& dialog);
