/*
 * Brings new top-level windows to the centre of their monitor and to the front. Install hooks the
 * "map" signal of all widgets; Mapped picks out windows without a transient parent, marks each one
 * so it is handled once, and queues Present, which does the moving and raising from the main loop.
 */
#include "native/CDialogPresenter.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

const char kPresented[] = "qomet-presented";

// Uses the work area, which leaves out panels: a 400x300 window in a 1920x1053 area at (0, 27)
// goes to (760, 403).
void Centre(GtkWindow* window)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window)));
    if (!monitor) {
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

gboolean Present(gpointer data)
{
    GtkWindow* window = GTK_WINDOW(data);
    // The window may have been hidden since it was queued; the queued reference keeps the object
    // valid until this source is removed.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
        return G_SOURCE_REMOVE;
    }
    Centre(window);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // Window managers may ignore a focus request with an old timestamp, so X11 is asked for its
    // present time.
    const guint32 now = surface && GDK_IS_X11_WINDOW(surface) ? gdk_x11_get_server_time(surface) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(window, now);
    return G_SOURCE_REMOVE;
}

gboolean Mapped(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    GObject* widget = count > 0 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    if (!widget || !GTK_IS_WINDOW(widget) || g_object_get_data(widget, kPresented)) {
        // TRUE keeps the hook installed; FALSE would end it for all later windows.
        return TRUE;
    }
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || gtk_window_get_transient_for(window)) {
        return TRUE;
    }
    g_object_set_data(widget, kPresented, GINT_TO_POINTER(1));
    // The dialogs lay themselves out after they show: centred as they grow.
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
    // After the toolkit has placed and sized the window in this same turn.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Present, g_object_ref(widget), g_object_unref);
    return TRUE;
}

}  // namespace

void CDialogPresenter::Install()
{
    // The signals exist once the class is; it stays for the process.
    g_type_class_ref(GTK_TYPE_WINDOW);
    const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(map, 0, &Mapped, nullptr, nullptr);
}
