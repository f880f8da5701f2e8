#!/usr/bin/python3
"""qomet-browser owns the plug-in's windows: the signing window a page opens
is transient for the browser's top-level window (WM_TRANSIENT_FOR) and
centred on it; under a window manager, a real click on the browser's page
leaves it above the browser (_NET_CLIENT_LIST_STACKING) and on screen.
Then the customer cancels it and the page gets 8.
Usage: owner_test.py BROWSER SITE SHOTS (inside with-xvfb.sh [--wm])"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journey"))
from browser import Browser, environment  # noqa: E402
from customer import Customer  # noqa: E402
from desktop import Desktop, Failure  # noqa: E402


def window_ids(text):
    return [int(found, 16) for found in re.findall(r"0x[0-9a-fA-F]+", text)]


def xprop(*argv):
    return subprocess.run(["xprop"] + list(argv), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True).stdout


def managed():
    return "window id" in xprop("-root", "_NET_SUPPORTING_WM_CHECK")


def stacking():
    """The managed windows, bottom first."""
    return window_ids(xprop("-root", "_NET_CLIENT_LIST_STACKING"))


def expect(condition, what):
    if not condition:
        raise Failure(what)


def main():
    program, site, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    desktop = Desktop(shots)
    customer = Customer(desktop)
    browser = Browser(desktop, program, site + "/tests/browser/owner_page.html", environment({}))
    try:
        browser.wait_console(lambda line: line == "ready")
        top = int(browser.window.id)
        browser.click("#sign")
        window = customer.order_window()
        owner = window_ids(xprop("-id", window.id, "WM_TRANSIENT_FOR"))
        print("signing window %s, transient for %s; the browser's window 0x%x"
              % (window.id, ["0x%x" % o for o in owner], top), flush=True)
        expect(owner == [top], "the signing window is transient for %s, not for the browser 0x%x" % (owner, top))
        # Centred on the browser, not on the screen.
        outer = desktop.geometry(browser.window.id)
        centre = (window.x + window.width // 2, window.y + window.height // 2)
        middle = (outer.x + outer.width // 2, outer.y + outer.height // 2)
        print("signing window centre %s, the browser's %s" % (centre, middle), flush=True)
        expect(all(abs(a - b) <= 40 for a, b in zip(centre, middle)),
               "the signing window's centre %s is not the browser's %s" % (centre, middle))
        if managed():
            # A real click on the page, away from the signing window.
            desktop.click(outer, 40, outer.height - 40)
            order = stacking()
            print("stacking after the click, bottom first: %s" % ["0x%x" % w for w in order], flush=True)
            expect(top in order and int(window.id) in order, "the stacking lacks the browser or the window")
            expect(order.index(int(window.id)) > order.index(top),
                   "after a click on the browser the signing window is below it")
            expect(window.id in desktop.visible(), "the signing window is gone after a click on the browser")
        desktop.screenshot("browser-signing-owned" + ("-wm" if managed() else ""))
        customer.cancel_signing()
        line = browser.wait_console(lambda line: line.startswith("answer "))
        print(line, flush=True)
        return 0 if line == "answer 8" else 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
