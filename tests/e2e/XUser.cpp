#include "tests/e2e/XUser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string RegexQuote(const std::string& text)
{
    std::string out = "^";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out + "$";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

std::string XUser::Run(const std::vector<std::string>& argv, int* status)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw Failure("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw Failure("cannot start " + argv[0]);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int code = 0;
    waitpid(pid, &code, 0);
    if (status)
        *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return text;
}

void XUser::Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// Whether the window is an application's top-level window: under a window
// manager one it manages (WM_STATE, inside the manager's frame), on a bare
// display a child of the root window.
bool IsClientTopLevel(Display* display, ::Window window)
{
    const ::Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    const bool managed = type != None;
    if (data)
        XFree(data);
    if (managed) {
        data = nullptr;
        type = None;
        XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 0, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        if (data)
            XFree(data);
        return type != None;
    }
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    const bool known = XQueryTree(display, window, &rootReturn, &parent, &children, &childCount);
    if (children)
        XFree(children);
    return known && parent == root;
}

}  // namespace

// The mapped top-level windows titled by `pattern` (a window manager puts
// them one level deeper, into its frames).
std::vector<std::string> XUser::TopLevels(const std::string& pattern)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::vector<std::string> windows;
    for (const auto& id : Lines(Run({"xdotool", "search", "--maxdepth", "2", "--onlyvisible", "--name", pattern})))
        if (IsClientTopLevel(display, std::stoul(id)))
            windows.push_back(id);
    XCloseDisplay(display);
    return windows;
}

std::set<std::string> XUser::VisibleWindows()
{
    const auto windows = TopLevels("");
    return std::set<std::string>(windows.begin(), windows.end());
}

XUser::Window XUser::Geometry(const std::string& id)
{
    Window window;
    window.id = id;
    int status = 0;
    for (const auto& line : Lines(Run({"xdotool", "getwindowgeometry", "--shell", id}, &status))) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (name == "X") window.x = value;
        if (name == "Y") window.y = value;
        if (name == "WIDTH") window.width = value;
        if (name == "HEIGHT") window.height = value;
    }
    if (status != 0)
        throw Failure("window " + id + " is gone");
    auto title = Run({"xdotool", "getwindowname", id});
    if (!title.empty() && title.back() == '\n')
        title.pop_back();
    window.title = title;
    return window;
}

namespace {

// Waits until the window's geometry is the same on five polls in a row.
XUser::Window Settled(XUser& user, const std::string& id)
{
    XUser::Window last = user.Geometry(id);
    for (int same = 0; same < 5;) {
        XUser::Pause(100);
        XUser::Window now = user.Geometry(id);
        same = (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) ? same + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace

XUser::Window XUser::WaitWindow(const std::string& title, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const auto ids = TopLevels(RegexQuote(title));
        if (!ids.empty())
            return Settled(*this, ids.back());
        Pause(100);
    } while (Clock::now() < end);
    throw Failure("no window titled \"" + title + "\" appeared");
}

XUser::Window XUser::WaitNewWindow(const std::set<std::string>& known, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const auto& id : VisibleWindows())
            if (!known.count(id))
                return Settled(*this, id);
        Pause(100);
    } while (Clock::now() < end);
    throw Failure("no new window appeared");
}

bool XUser::IsShown(const std::string& title)
{
    return !TopLevels(RegexQuote(title)).empty();
}

void XUser::WaitClosed(const Window& window, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (!VisibleWindows().count(window.id))
            return;
        Pause(100);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" stayed open");
}

XUser::Window XUser::WaitSize(const Window& window, int width, int height, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Window now = window;
    do {
        now = Geometry(window.id);
        if (now.width == width && now.height == height)
            return Settled(*this, window.id);
        Pause(100);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" is " + std::to_string(now.width) + "x" +
                  std::to_string(now.height) + ", not " + std::to_string(width) + "x" + std::to_string(height));
}

XUser::UnmapWatch::UnmapWatch(const Window& window)
    : m_display(XOpenDisplay(nullptr)), m_window(std::stoul(window.id))
{
    if (!m_display)
        throw Failure("cannot open the display");
    XSelectInput(static_cast<Display*>(m_display), m_window, StructureNotifyMask);
    XSync(static_cast<Display*>(m_display), False);
}

XUser::UnmapWatch::~UnmapWatch()
{
    XCloseDisplay(static_cast<Display*>(m_display));
}

int XUser::UnmapWatch::Unmaps()
{
    auto* display = static_cast<Display*>(m_display);
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == UnmapNotify || event.type == DestroyNotify)
            ++m_unmaps;
    }
    return m_unmaps;
}

void XUser::WaitUnmapped(UnmapWatch& watch, const Window& window, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (watch.Unmaps() > 0)
            return;
        Pause(50);
    } while (Clock::now() < end);
    throw Failure("window \"" + window.title + "\" stayed open");
}

void XUser::ClickAt(const Window& window, int x, int y)
{
    Run({"xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y)});
    Pause(150);
    Run({"xdotool", "click", "1"});
    Pause(250);
}

void XUser::Type(const std::string& text)
{
    Run({"xdotool", "type", "--delay", "60", "--", text});
    Pause(200);
}

void XUser::Key(const std::string& keysym)
{
    Run({"xdotool", "key", keysym});
    Pause(250);
}

namespace {

void SendDelete(Display* display, unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

void XUser::Close(const Window& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        throw Failure("cannot open the display");
    SendDelete(display, std::stoul(window.id));
    XCloseDisplay(display);
    Pause(250);
}

void XUser::CloseAll()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    for (int round = 0; round < 10; ++round) {
        const auto windows = VisibleWindows();
        if (windows.empty())
            break;
        for (const auto& id : windows)
            SendDelete(display, std::stoul(id));
        Pause(500);
    }
    XCloseDisplay(display);
}

std::string XUser::Screenshot(const std::string& name)
{
    const char* folder = std::getenv("QOMET_E2E_SHOTS");
    if (!folder)
        return {};
    const std::string path = std::string(folder) + "/" + name + ".png";
    Run({"import", "-window", "root", path});
    return path;
}
