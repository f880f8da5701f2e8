/*
 * Asks a dialog to close as a window manager would: a WM_PROTOCOLS client message goes to its X
 * window over a separate display connection, and nothing is sent if that cannot be opened.
 */
#include "CloseBox.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>

void SendCloseBox(wxDialog& dialog)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_window_get_xid(gtk_widget_get_window(dialog.GetHandle()));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the message to the client that created the window.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}
