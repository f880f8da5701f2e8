#pragma once

#include <string>

class wxDialog;
class wxWindow;

// The modal dialogs open in this process, innermost last: the one every
// driver acts on, and how a driver whose wait ran out ends them so that the
// test goes on instead of hanging.
class ModalDialogs {
public:
    static bool AnyOpen();
    // The innermost modal dialog (if `onScreen`, the innermost that is on
    // screen), or null.
    static wxDialog* Innermost(bool onScreen = false);
    // Ends the innermost with `code`; false when none was open. GTK quits
    // only the innermost loop, so a caller ends an outer one after the one
    // above it has returned.
    static bool EndInnermost(int code);
    // Ends every one with `code`.
    static void EndAll(int code);
    // A window's class name, as the drivers name dialogs in their steps.
    static std::string ClassName(const wxWindow& window);
};
