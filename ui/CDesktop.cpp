#include "ui/CDesktop.h"

#include <algorithm>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/bmpbuttn.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "codes/ResultCode.h"
#include "ui/COwnerWindow.h"

namespace {

// What a button's frame and padding take beside its text.
constexpr int kButtonPadding = 20;
// Pixels between two buttons of a row.
constexpr int kButtonGap = 6;
// Ancestors looked at before giving up on a window tree.
constexpr int kMaxDepth = 64;

Display* XDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

Window XWindowOf(const wxWindow& window)
{
    GtkWidget* widget = window.GetHandle();
    GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    return gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? GDK_WINDOW_XID(gdkWindow) : 0;
}

// X errors of a window that went away meanwhile are expected, not fatal.
class ErrorTrap {
public:
    ErrorTrap() : m_display(gdk_display_get_default()) { gdk_x11_display_error_trap_push(m_display); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(m_display); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    GdkDisplay* m_display;
};

bool IsManagedClient(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

// The top-level window that holds `window`: under a window manager the
// ancestor it manages (the one with WM_STATE, inside the manager's frame),
// on a bare display the child of the root window.
Window TopLevelOf(Display* display, Window window)
{
    Window current = window;
    for (int depth = 0; depth < kMaxDepth && current; ++depth) {
        if (IsManagedClient(display, current))
            return current;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return 0;
}

wxRect ScreenArea(Display* display, Window window)
{
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
        return wxRect();
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return wxRect();
    return wxRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

void OnRealized(GtkWidget* widget, gpointer)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    const Window browser = CDesktop::BrowserTopLevel();
    if (!browser || !window || !GDK_IS_X11_WINDOW(window))
        return;
    ErrorTrap trap;
    XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), browser);
}

// Where Centre puts the client area, kept on the window for when it shows.
constexpr const char* kPlaceX = "qomet-place-x";
constexpr const char* kPlaceY = "qomet-place-y";

void KeepPlace(GtkWidget* widget, wxPoint client)
{
    g_object_set_data(G_OBJECT(widget), kPlaceX, GINT_TO_POINTER(client.x + 1));
    g_object_set_data(G_OBJECT(widget), kPlaceY, GINT_TO_POINTER(client.y));
}

// Moves the window so that its client area is at the kept place, with the
// frame of a window manager (even sides, the rest on top) as it is now.
void MoveToPlace(wxDialog& dialog)
{
    GtkWidget* widget = dialog.GetHandle();
    const int x = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kPlaceX)) - 1;
    if (x < 0)
        return;
    const int y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kPlaceY));
    const wxSize frame = dialog.GetSize() - dialog.GetClientSize();
    const int side = std::max(0, frame.x / 2);
    const int top = std::max(0, frame.y - side);
    gtk_window_move(GTK_WINDOW(widget), x - side, y - top);
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer dialog)
{
    // The toolkit may hold a window back until it knows the manager's frame
    // and then show it where it was created: move it to its place again
    // once it shows (its size is not settled yet then, its place is).
    auto* shown = static_cast<wxDialog*>(dialog);
    shown->CallAfter([shown] { MoveToPlace(*shown); });
    // A window manager keeps a new window from taking the focus from the
    // one the customer used last unless it is asked with a fresh time.
    GdkWindow* window = gtk_widget_get_window(widget);
    const guint32 time = window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(widget), time);
    // A manager may still refuse a window of a process that had no input
    // yet; the plug-in's window must take the PIN the customer types.
    if (window && GDK_IS_X11_WINDOW(window)) {
        ErrorTrap trap;
        XSetInputFocus(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), RevertToParent, time);
    }
    return FALSE;
}

wxButton* UsableButton(wxWindow* window)
{
    auto* button = dynamic_cast<wxButton*>(window);
    return button && button->IsShown() && button->IsEnabled() ? button : nullptr;
}

void Press(wxButton& button)
{
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.Command(click);
}

bool TakesReturnItself(const wxWindow* focus)
{
    if (dynamic_cast<const wxButton*>(focus))
        return true;
    const auto* text = dynamic_cast<const wxTextCtrl*>(focus);
    return text && text->IsMultiLine();
}

void OnKey(wxDialog& dialog, wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        if (wxButton* cancel = UsableButton(dialog.FindWindow(rc::kDialogCancel))) {
            Press(*cancel);
            return;
        }
    } else if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !TakesReturnItself(wxWindow::FindFocus())) {
        if (wxButton* button = UsableButton(dialog.GetDefaultItem())) {
            Press(*button);
            return;
        }
    }
    event.Skip();
}

}  // namespace

void CDesktop::Attach(wxDialog& dialog)
{
    GtkWidget* widget = dialog.GetHandle();
    if (!widget || !XDisplay())
        return;
    // A dialog opened from another belongs to it already (the toolkit
    // makes it transient for its parent); one without belongs to the browser.
    // The toolkit realizes the window itself when it shows it: it first
    // learns the frame's size then, so that the client size comes out right.
    if (!dialog.GetParent())
        g_signal_connect_after(widget, "realize", G_CALLBACK(OnRealized), nullptr);
    g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), &dialog);
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) { OnKey(dialog, event); });
}

unsigned long CDesktop::BrowserTopLevel()
{
    Display* display = XDisplay();
    const unsigned long owner = COwnerWindow::Get();
    if (!display || !owner)
        return 0;
    ErrorTrap trap;
    return TopLevelOf(display, owner);
}

wxRect CDesktop::OwnerArea(const wxDialog& dialog)
{
    Display* display = XDisplay();
    const wxWindow* parent = dialog.GetParent() ? wxGetTopLevelParent(dialog.GetParent()) : nullptr;
    const Window owner = parent ? XWindowOf(*parent) : BrowserTopLevel();
    if (display && owner) {
        ErrorTrap trap;
        const wxRect area = ScreenArea(display, owner);
        if (!area.IsEmpty())
            return area;
    }
    return wxGetClientDisplayRect();
}

void CDesktop::Centre(wxDialog& dialog)
{
    const wxRect area = OwnerArea(dialog);
    const wxSize client = dialog.GetClientSize();
    const wxSize frame = dialog.GetSize() - client;
    int x = area.x + (area.width - client.x) / 2;
    int y = area.y + (area.height - client.y) / 2;
    // The title bar stays on the screen, so the window can still be moved.
    const wxRect screen = wxGetClientDisplayRect();
    x = std::max(screen.x + frame.x / 2, std::min(x, screen.GetRight() + 1 - client.x - frame.x / 2));
    y = std::max(screen.y + frame.y - frame.x / 2, std::min(y, screen.GetBottom() + 1 - client.y));
    if (GtkWidget* widget = dialog.GetHandle()) {
        KeepPlace(widget, wxPoint(x, y));
        MoveToPlace(dialog);
    }
}

void CDesktop::Arrange(wxDialog& dialog)
{
    FitButtons(dialog);
    Centre(dialog);
}

void CDesktop::FitButtons(wxWindow& dialog)
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    std::vector<wxButton*> buttons;
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (!button || dynamic_cast<wxBitmapButton*>(button))
            continue;
        button->SetFont(font);
        button->InvalidateBestSize();
        // The text with the room a button's frame takes, not the toolkit's
        // default width, which is wider than short labels need.
        const int needed = button->GetTextExtent(button->GetLabelText()).x + kButtonPadding;
        if (needed > button->GetSize().x)
            button->SetSize(needed, button->GetSize().y);
        buttons.push_back(button);
    }
    std::sort(buttons.begin(), buttons.end(), [](const wxButton* a, const wxButton* b) {
        return a->GetPosition().y != b->GetPosition().y ? a->GetPosition().y < b->GetPosition().y
                                                        : a->GetPosition().x < b->GetPosition().x;
    });
    for (size_t i = 1; i < buttons.size(); ++i) {
        const wxRect before = buttons[i - 1]->GetRect();
        const wxRect rect = buttons[i]->GetRect();
        const bool sameRow = rect.y < before.GetBottom() && before.y < rect.GetBottom();
        if (sameRow && buttons[i - 1]->IsShown() && rect.x < before.GetRight() + 1 + kButtonGap)
            buttons[i]->Move(before.GetRight() + 1 + kButtonGap, rect.y);
    }
}

void CDesktop::FitToControls(wxDialog& dialog)
{
    wxRect used;
    wxPoint margin(-1, -1);
    for (const wxWindow* child : dialog.GetChildren()) {
        const wxRect rect = child->GetRect();
        used = used.IsEmpty() ? rect : used.Union(rect);
        if (margin.x < 0 || rect.x < margin.x)
            margin.x = rect.x;
        if (margin.y < 0 || rect.y < margin.y)
            margin.y = rect.y;
    }
    if (used.IsEmpty())
        return;
    dialog.SetClientSize(used.GetRight() + 1 + margin.x, used.GetBottom() + 1 + margin.y);
}
