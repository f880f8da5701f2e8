// The plug-in's windows on a desktop, read back from the X server: they
// belong to the browser window the plug-in was given, open centred on it
// (or on the dialog they come from) with their client size, take the
// keyboard focus at once, and answer Return and Escape. The same tests run
// on a bare display and under a window manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "ui/CPinDlg.h"
#include "ui/CDesktop.h"
#include "ui/COwnerWindow.h"
#include "ui/CPasswordDialog.h"
#include "ui/WxMessageBox.h"
#include "ui/sample.h"

#include <wx/listctrl.h>

namespace {

using dialogtest::ShownBox;

// The PIN change dialog as a page's call opens it: no parent window.
constexpr long kPinDialogStyle = wxCAPTION | wxTAB_TRAVERSAL | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT;

Display* XDisplayOfApp()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Window XWindowOf(const wxWindow& window)
{
    return GDK_WINDOW_XID(gtk_widget_get_window(window.GetHandle()));
}

// A window's client area on the screen, as the server has it.
wxRect ServerRect(Display* display, Window window)
{
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    return wxRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

Window TransientFor(Display* display, Window window)
{
    Window owner = 0;
    return XGetTransientForHint(display, window, &owner) ? owner : 0;
}

// The keyboard focus is on the window, or on the input-only child in which
// the toolkit takes it under a window manager.
bool HasFocus(Display* display, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window)
        return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (focus <= PointerRoot || !XQueryTree(display, focus, &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    return parent == window;
}

::testing::AssertionResult CentredOn(const wxRect& inner, const wxRect& outer)
{
    // Centres agree within a pixel of rounding and the few pixels by which a
    // window manager's frame may not be even.
    const wxPoint a(inner.x + inner.width / 2, inner.y + inner.height / 2);
    const wxPoint b(outer.x + outer.width / 2, outer.y + outer.height / 2);
    if (std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "centre (" << a.x << ", " << a.y << ") is not ("
                                         << b.x << ", " << b.y << ")";
}

// The browser as the plug-in sees it: a top-level window on a connection of
// its own (another process's, as far as the plug-in can tell) with the
// plug-in's window inside; the plug-in is handed the inner one.
class Browser {
public:
    Browser() : m_display(XOpenDisplay(nullptr))
    {
        const Window root = DefaultRootWindow(m_display);
        m_top = XCreateSimpleWindow(m_display, root, 120, 90, 900, 700, 0, 0, 0xffffff);
        XStoreName(m_display, m_top, "Bank page");
        XSizeHints hints{};
        hints.flags = PPosition | PSize;
        hints.x = 120;
        hints.y = 90;
        hints.width = 900;
        hints.height = 700;
        XSetWMNormalHints(m_display, m_top, &hints);
        m_plugin = XCreateSimpleWindow(m_display, m_top, 30, 200, 1, 1, 0, 0, 0);
        XMapWindow(m_display, m_plugin);
        XMapWindow(m_display, m_top);
        XSync(m_display, False);
        COwnerWindow::Set(m_plugin);
    }
    ~Browser()
    {
        COwnerWindow::Set(0);
        XDestroyWindow(m_display, m_top);
        XCloseDisplay(m_display);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Mapped, and managed when a window manager runs.
    bool Ready() const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, m_top, &attributes);
        return attributes.map_state == IsViewable && CDesktop::BrowserTopLevel() == m_top;
    }
    Window Top() const { return m_top; }
    wxRect Area() const { return ServerRect(m_display, m_top); }

private:
    Display* m_display;
    Window m_top = 0;
    Window m_plugin = 0;
};

// A settled window: the server has the size the toolkit asked for.
bool Settled(const wxTopLevelWindow& window)
{
    return window.IsShownOnScreen() && ServerRect(XDisplayOfApp(), XWindowOf(window)).GetSize() == window.GetClientSize();
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CUiScript wait;
        wait.WaitUntil([this] { return browser.Ready(); }, "browser window").Start();
        ASSERT_TRUE(wait.Succeeded()) << wait.Failure();
    }

    Browser browser;
};

TEST_F(DesktopTest, PinPromptBelongsToTheBrowserOpensCentredOnItAndTakesTypingAtOnce)
{
    CPasswordDialog dialog(nullptr, 201, "PASSWORD", wxPoint(0, 0), wxSize(180, 40),
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    Display* display = XDisplayOfApp();
    CRealInput input;
    CUiScript script;
    script.WaitUntil([&] { return Settled(dialog); }, "prompt settled")
        .WaitUntil([&] { return HasFocus(display, XWindowOf(dialog)); }, "prompt has the focus")
        .Then([&] {
            EXPECT_EQ(TransientFor(display, XWindowOf(dialog)), browser.Top());
            EXPECT_TRUE(CentredOn(ServerRect(display, XWindowOf(dialog)), browser.Area()));
            EXPECT_EQ(ServerRect(display, XWindowOf(dialog)).GetSize(), wxSize(288, 132));
            EXPECT_EQ(wxWindow::FindFocus(), &dialog.passwordEdit);
        })
        // No click: the digits go into the entry, Return confirms.
        .Then([&] { input.Type("4711"); })
        .WaitUntil([&] { return dialog.passwordEdit.GetValue() == "4711"; }, "typed into the entry")
        .Then([&] { input.Key("Return"); })
        .Start();
    EXPECT_EQ(dialog.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(dialog.password.view(), "4711");
}

TEST_F(DesktopTest, EscapeCancelsAndTheFocusIsInTheFirstEntry)
{
    CPinDlg dialog(nullptr, 417, "PIN", wxPoint(0, 0), wxDefaultSize, kPinDialogStyle);
    Display* display = XDisplayOfApp();
    CRealInput input;
    CUiScript script;
    script.WaitUntil([&] { return Settled(dialog); }, "dialog settled")
        .WaitUntil([&] { return HasFocus(display, XWindowOf(dialog)); }, "dialog has the focus")
        .Then([&] {
            EXPECT_EQ(wxWindow::FindFocus(), &dialog.currentField);
            EXPECT_EQ(TransientFor(display, XWindowOf(dialog)), browser.Top());
            EXPECT_TRUE(CentredOn(ServerRect(display, XWindowOf(dialog)), browser.Area()));
        })
        .Then([&] { input.Key("Escape"); })
        .Start();
    EXPECT_EQ(dialog.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST_F(DesktopTest, MessageBoxIsFourHundredByHundredInsideAndCentredOnItsDialog)
{
    CPinDlg dialog(nullptr, 417, "PIN", wxPoint(0, 0), wxDefaultSize, kPinDialogStyle);
    Display* display = XDisplayOfApp();
    CRealInput input;
    CUiScript script;
    script.WaitUntil([&] { return Settled(dialog); }, "dialog settled")
        .Then([&] { dialog.newField.ChangeValue("1"); })
        .Then([&] { input.ClickCentre(dialog.okButton); })
        .WaitUntil([] { return ShownBox() && Settled(*ShownBox()); }, "message box settled")
        .WaitUntil([&] { return HasFocus(display, XWindowOf(*ShownBox())); }, "box has the focus")
        .Then([&] {
            const Window box = XWindowOf(*ShownBox());
            EXPECT_EQ(ServerRect(display, box).GetSize(), wxSize(400, 100));
            EXPECT_EQ(TransientFor(display, box), XWindowOf(dialog));
            EXPECT_TRUE(CentredOn(ServerRect(display, box), ServerRect(display, XWindowOf(dialog))));
        })
        // Return presses the box's OK.
        .Then([&] { input.Key("Return"); })
        .WaitUntil([] { return ShownBox() == nullptr; }, "box closed")
        .Then([&] { input.ClickCentre(dialog.cancelButton); })
        .Start();
    EXPECT_EQ(dialog.ShowModal(), 2);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

TEST(DesktopWithoutBrowserTest, AMessageBoxWithoutOwnerOpensCentredOnTheScreen)
{
    COwnerWindow::Set(0);
    Display* display = XDisplayOfApp();
    CRealInput input;
    CUiScript script;
    script.WaitUntil([] { return ShownBox() && Settled(*ShownBox()); }, "message box settled")
        .Then([&] {
            const Window box = XWindowOf(*ShownBox());
            EXPECT_EQ(TransientFor(display, box), 0u);
            EXPECT_TRUE(CentredOn(ServerRect(display, box), wxGetClientDisplayRect()));
        })
        .Then([&] { input.Key("Return"); })
        .WaitUntil([] { return ShownBox() == nullptr; }, "box closed")
        .Start();
    EXPECT_EQ(WxMessageBox("Select reader", "", 3), 0);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
}

// A list cut off shows its scroll bar, not GTK's overlay one that only
// appears under a moving pointer.
TEST(DesktopScrollBars, AListCutOffShowsItsScrollBar)
{
    wxDialog dialog(nullptr, wxID_ANY, "Lista", wxDefaultPosition, wxSize(300, 200));
    auto* list = new wxListCtrl(&dialog, wxID_ANY, wxPoint(10, 10), wxSize(280, 120), wxLC_REPORT);
    list->InsertColumn(0, "parametr");
    for (int row = 0; row < 40; ++row)
        list->InsertItem(row, wxString::Format("wiersz %d", row));
    CDesktop::Arrange(dialog);
    int scrolled = 0;
    std::function<void(const wxWindow&)> look = [&](const wxWindow& window) {
        for (const wxWindow* child : window.GetChildren()) {
            GtkWidget* widget = child->GetHandle();
            if (widget && GTK_IS_SCROLLED_WINDOW(widget)) {
                ++scrolled;
                EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(widget)));
            }
            look(*child);
        }
    };
    look(dialog);
    EXPECT_GT(scrolled, 0);
}

}  // namespace
