// A call that comes while a dialog of another call is open is handled from
// the dialog's loop, as a page timer's call would be: ReLogin during an open
// Login answers 200 at once, and the Login still signs once the customer has
// typed the PIN. The installed plug-in on a virtual card, behind qomet-native,
// the dialog answered by real X input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

// Before X11's headers, which define Bool.
#include "tests/native/NativeClient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/e2e/Customer.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace {

using keystest::Hex;

const char kPin[] = "1234";

// `args` is the JSON text of the list (NativeClient::List).
std::string Call(int id, const std::string& method, const std::string& args)
{
    return JsonWriter()
        .StartObject()
        .Member("id", id)
        .Member("type", "call")
        .Member("page", "7:0")
        .Member("method", method)
        .Key("args")
        .Raw(args)
        .EndObject()
        .TakeText();
}

const char kOpen[] = R"({"id":1,"type":"open","page":"7:0","url":"https://bank.example/login"})";
const char kOpened[] = R"({"id":1,"ok":true})";
const char kLanguageSet[] = R"({"id":2,"ok":true,"value":null})";
const char kKeySet[] = R"({"id":3,"ok":true,"value":"0"})";

// The answer to call `id`: its value's text, empty when it is not one.
std::string ValueOf(const std::string& answer, int id)
{
    EXPECT_EQ(answer.rfind("{\"id\":" + std::to_string(id) + ",\"ok\":true,", 0), 0u) << answer;
    return NativeClient::Text(answer, "value").value_or("");
}

// A top-level window in the browser's place: the extension's browser is
// another process, whose window the host only knows as the active one.
class BrowserWindow {
public:
    BrowserWindow() : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 900, 700, 0, 0,
                                       WhitePixel(m_display, DefaultScreen(m_display)));
        XStoreName(m_display, m_window, "Bank - Browser");
        XSelectInput(m_display, m_window, ButtonPressMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~BrowserWindow()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    unsigned long Id() const { return m_window; }

    // Until a button press reached the window (the window manager acts on
    // a click before it lets the window have it).
    bool WaitClicked()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XEvent event;
        while (std::chrono::steady_clock::now() < end) {
            if (XCheckTypedWindowEvent(m_display, m_window, ButtonPress, &event))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    Display* m_display;
    Window m_window;
};

TEST(NativeDialog, ReLoginDuringAnOpenLoginAnswers200)
{
    qomet::test::VirtualCard cards;
    const int jan = cards.AddCard({"Jan", kPin, "87654321", qomet::test::KeySpec{}});
    const auto& key = *cards.At(jan).key;

    NativeClient host;
    ASSERT_EQ(host.Ask(kOpen), kOpened);
    ASSERT_EQ(host.Ask(Call(2, "SetLanguage", "[1]")), kLanguageSet);
    ASSERT_EQ(host.Ask(Call(3, "SetKey", NativeClient::List("jan", Hex(key.label), key.fingerprint, 10))), kKeySet);

    host.Send(Call(4, "Login",
                   NativeClient::List("|jan|", "jan", Hex("jkowalski"), Hex("Kowalski Jan"), "2026-12-24 08:00",
                                      "C4A1")));
    XUser user;
    const XUser::Window window = user.WaitWindow(e2e::sign::kTitle);
    EXPECT_EQ(host.Ask(Call(5, "ReLogin", R"(["|jan|","jan"])")), R"({"id":5,"ok":true,"value":"200"})");
    EXPECT_TRUE(user.IsShown(e2e::sign::kTitle));

    e2e::Click(user, window, e2e::sign::LoginEntry(window));
    user.Type(kPin);
    e2e::Click(user, window, e2e::sign::LoginSign(window));
    user.WaitClosed(window);
    const std::string answer = ValueOf(host.Receive(), 4);
    EXPECT_EQ(answer.substr(0, 2), "0|") << answer;
    EXPECT_NE(answer.find("|jan"), std::string::npos) << answer;
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
}

// A 1 MiB order (2 MiB of hex in one message) goes through the host to
// the plug-in whole and comes back signed: the signature verifies over
// every byte of it.
TEST(NativeDialog, AnOrderOfOneMebibyteComesBackSigned)
{
    qomet::test::VirtualCard cards;
    const int jan = cards.AddCard({"Jan", kPin, "87654321", qomet::test::KeySpec{}});
    const auto& key = *cards.At(jan).key;
    std::string order;
    for (int i = 1; order.size() < (1u << 20); ++i)
        order += std::to_string(i) + ":Kwota:" + std::to_string(i) + ",00 PLN|";
    order.resize(1u << 20, 'x');

    NativeClient host;
    ASSERT_EQ(host.Ask(kOpen), kOpened);
    ASSERT_EQ(host.Ask(Call(2, "SetLanguage", "[1]")), kLanguageSet);
    ASSERT_EQ(host.Ask(Call(3, "SetKey", NativeClient::List("jan", Hex(key.label), key.fingerprint, 10))), kKeySet);
    host.Send(Call(4, "Sign2", NativeClient::List(Hex(order), "jan")));
    XUser user;
    e2e::EnterPin(user, kPin);
    const std::string answer = ValueOf(host.Receive(), 4);
    ASSERT_EQ(answer.substr(0, 2), "0|") << answer;
    const auto publicKey = keystest::PublicKey(key.modulus);
    EXPECT_TRUE(keystest::VerifySha1(publicKey.get(), std::vector<unsigned char>(order.begin(), order.end()),
                                     keystest::Unhex(answer.substr(2))));
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace

namespace {

// Under a window manager the keyboard belongs to the browser window that was
// active when the call came, and a click on that window leaves it on top;
// without one (no active window is known) it asks to stay above all others.
// Until the window manager manages the window.
bool WaitManaged(XInput& x, unsigned long window)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!x.IsManaged(window)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        x.WaitEvents(20);
    }
    return true;
}

TEST(NativeDialog, TheWindowBelongsToTheActiveBrowserWindowAndStaysAboveIt)
{
    BrowserWindow browser;
    XUser user;
    XInput x;
    // The display is handed over once a window manager has taken it, so its
    // announcement on the root says whether one runs; under one, the
    // stand-in browser counts once the manager has taken it in.
    const bool managed = x.Managed();
    const XUser::Window shown = user.WaitWindow("Bank - Browser");
    if (managed) {
        ASSERT_TRUE(WaitManaged(x, browser.Id()));
    }
    NativeClient host;
    ASSERT_EQ(host.Ask(kOpen), kOpened);
    ASSERT_EQ(host.Ask(Call(2, "SetLanguage", "[1]")), kLanguageSet);
    if (managed) {
        // The manager makes the new window the active one.
        e2e::Click(user, shown, {450, 350});
        ASSERT_TRUE(browser.WaitClicked());
    }

    host.Send(Call(3, "ShowKeyboard", "[]"));
    const XUser::Window keyboard = user.WaitWindow("Keyboard");
    const unsigned long id = std::stoul(keyboard.id);
    if (managed) {
        EXPECT_EQ(x.TransientFor(id), browser.Id());
        e2e::Click(user, shown, {40, 40});
        ASSERT_TRUE(browser.WaitClicked());
        const auto stacking = x.ClientStacking();
        const auto browserAt = std::find(stacking.begin(), stacking.end(), browser.Id());
        const auto keyboardAt = std::find(stacking.begin(), stacking.end(), id);
        ASSERT_NE(browserAt, stacking.end());
        ASSERT_NE(keyboardAt, stacking.end());
        EXPECT_GT(keyboardAt, browserAt);
        EXPECT_TRUE(user.IsShown("Keyboard"));
    } else {
        EXPECT_TRUE(x.KeptAbove(id));
    }
    user.Screenshot(managed ? "native-keyboard-above-browser-wm" : "native-keyboard-above-browser");
    user.Close(keyboard);
    EXPECT_EQ(host.Receive(), R"({"id":3,"ok":true,"value":"8|5101"})");  // closed by its close box
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
