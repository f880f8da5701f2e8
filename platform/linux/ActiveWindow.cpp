/*
 * Reads the _NET_ACTIVE_WINDOW property of the root window and returns the window id in it, or 0
 * when a step fails.
 */
#include "platform/ActiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

unsigned long ActiveWindow()
{
    // A connection of its own: the host may run before any toolkit opened one.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // True asks for an existing atom only; None means that nobody on this server has named it.
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    unsigned long window = 0;
    if (active != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib delivers items of format 32 as unsigned long, even where that has 64 bits, hence
        // the cast below.
        if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success
            && type == XA_WINDOW && format == 32 && count == 1 && data)
            window = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return window;
}

}  // namespace platform
