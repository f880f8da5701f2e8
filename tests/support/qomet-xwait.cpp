// The waits of XInput for scripts that drive the display from outside
// (tests/journey/desktop.py): each command blocks until its condition holds.
//
//   qomet-xwait settled WINDOW [PATIENCE_MS]   the window holds still and its
//                                             application is up to date with it
//   qomet-xwait answered WINDOW               the input sent to it so far is handled
//   qomet-xwait answered-focus                the same for the window with the focus
//
// Exit status 0 when the condition held, 1 (with the reason on standard
// error) when the window went or the patience ran out, 2 for a bad command.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "XInput.h"

namespace {

int Settled(XInput& x, XInput::WindowId window, std::chrono::milliseconds patience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!x.HoldsStill(window)) {
        if (std::chrono::steady_clock::now() >= end) {
            std::fprintf(stderr, "qomet-xwait: window %lu did not hold still\n", window);
            return 1;
        }
        x.WaitEvents(20);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        XInput x;
        if (command == "settled" && (argc == 3 || argc == 4)) {
            const long patience = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 10000;
            return Settled(x, std::strtoul(argv[2], nullptr, 0), std::chrono::milliseconds(patience));
        }
        if (command == "answered" && argc == 3) {
            x.WaitAnswered(std::strtoul(argv[2], nullptr, 0));
            return 0;
        }
        if (command == "answered-focus" && argc == 2) {
            if (const XInput::WindowId focused = x.FocusedTopLevel())
                x.WaitAnswered(focused);
            return 0;
        }
    } catch (const XInput::Failure& failure) {
        std::fprintf(stderr, "qomet-xwait: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "usage: qomet-xwait settled WINDOW [PATIENCE_MS] | answered WINDOW | answered-focus\n");
    return 2;
}
