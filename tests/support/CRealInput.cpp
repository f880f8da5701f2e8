/*
 * Sends real X pointer and keyboard input to this process's own windows by turning wx windows and
 * client points into X window ids and screen points for XInput. ClickCentre and ClickAt both end
 * in Click, while the focus and close calls go through XWindowOf and do nothing while it gives 0.
 */
#include "CRealInput.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

XInput::WindowId CRealInput::XWindowOf(const wxTopLevelWindow& window)
{
    GdkWindow* gdk = window.GetHandle() ? gtk_widget_get_window(window.GetHandle()) : nullptr;
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

void CRealInput::MoveTo(wxPoint screen)
{
    m_x.MoveTo(screen.x, screen.y);
}

void CRealInput::Press(int button)
{
    m_x.Press(button);
}

void CRealInput::Release(int button)
{
    m_x.Release(button);
}

void CRealInput::Click(wxPoint screen)
{
    m_x.Click(screen.x, screen.y);
}

void CRealInput::ClickAt(const wxWindow& window, wxPoint client)
{
    Click(window.ClientToScreen(client));
}

void CRealInput::ClickCentre(const wxWindow& window)
{
    const wxSize size = window.GetSize();
    // Works in screen coordinates with halves rounded down: a 101 by 30 control at (200, 100) is
    // clicked at (250, 115).
    Click(window.GetScreenPosition() + wxPoint(size.x / 2, size.y / 2));
}

void CRealInput::Type(const std::string& text)
{
    m_x.Type(text);
}

void CRealInput::Key(const char* keysymName)
{
    m_x.Key(keysymName);
}

void CRealInput::Key(unsigned long keysym)
{
    m_x.Key(keysym);
}

void CRealInput::CloseWindowAt(wxPoint screen)
{
    m_x.Close(m_x.TopLevelAt(screen.x, screen.y));
}

void CRealInput::CloseBox(wxTopLevelWindow& window)
{
    if (const XInput::WindowId id = XWindowOf(window))
        m_x.Close(id);
}

void CRealInput::Focus(wxTopLevelWindow& window)
{
    if (const XInput::WindowId id = XWindowOf(window))
        m_x.Focus(id);
}

bool CRealInput::OnScreen(const wxTopLevelWindow& window)
{
    // One connection for every look, so that it remembers the places it saw.
    static XInput looks;
    const XInput::WindowId id = XWindowOf(window);
    if (id == 0)
        return false;
    // The id was not 0, so the GDK window exists here and can be asked whether it and its parents
    // are mapped.
    const bool mapped = window.IsShown() && gdk_window_is_viewable(gtk_widget_get_window(window.GetHandle()));
    const XInput::Place place = mapped ? looks.PlaceOf(id) : XInput::Place{};
    if (!mapped || wxSize(place.width, place.height) != window.GetClientSize()) {
        // Dropping the place keeps looks from before a hide or resize out of HoldsStill's answer.
        looks.ForgetPlace(id);
        return false;
    }
    return looks.HoldsStill(id);
}
