#include "platform/GuiDisplay.h"

#include <X11/Xlib.h>

namespace platform {

// Browser plug-ins on Linux live on X11; the toolkit will open the same
// display. Opening it here changes nothing in the process (GTK is not
// touched: it must see the toolkit's settings first).
bool CanOpenGuiDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace platform
