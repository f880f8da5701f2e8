#pragma once

#include <wx/string.h>

// The customer's choices in the windows, kept from one session to the next in
// the user's settings file, qomet/windows.conf under $XDG_CONFIG_HOME (else
// ~/.config). A file that cannot be read or written changes nothing but the
// choice: the windows open as laid out and nothing is said.
class CWindowSettings {
public:
    // Whether the signing window opens with the order unfolded.
    static bool SigningUnfolded();
    // Remembers the customer's fold; false when it could not be kept.
    static bool SetSigningUnfolded(bool unfolded);
    // The settings file; empty when neither XDG_CONFIG_HOME nor HOME names a folder.
    static wxString FileName();
};
