#!/usr/bin/python3
"""qomet-browser's address bar, Back and Reload, used with the real mouse and
keyboard: a page, another typed into the address bar, Back to the first,
Reload of it. Usage: navigation_test.py BROWSER SITE (inside with-xvfb.sh --wm)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journey"))
from browser import Browser, environment  # noqa: E402
from desktop import Desktop  # noqa: E402

BACK, RELOAD = (20, 19), (54, 19)  # the tool bar's buttons, in window coordinates


def loads(browser):
    return [line.split()[1] for line in browser.console() if line.startswith("loaded ")]


def main():
    program, site = sys.argv[1], sys.argv[2]
    desktop = Desktop()
    first = site + "/tests/browser/nav_page.html"
    browser = Browser(desktop, program, first, environment({}))
    try:
        browser.wait_console(lambda line: line.startswith("loaded first"))
        browser.open(first.replace("nav_page.html", "nav_page.html?2#second"))
        browser.wait_console(lambda line: line.startswith("loaded second"))
        window = desktop.geometry(browser.window.id)
        desktop.click(window, *BACK)
        browser.wait_console(lambda line: len(loads(browser)) == 3)
        desktop.click(window, *RELOAD)
        browser.wait_console(lambda line: len(loads(browser)) == 4)
        address = browser.run("location.href")
        print("loads:", loads(browser), "address:", address)
        return 0 if loads(browser) == ["first", "second", "first", "first"] and address == first else 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
