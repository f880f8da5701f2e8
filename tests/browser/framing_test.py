#!/usr/bin/python3
"""qomet-browser gives the plug-in's object to a bank page at the top, and in
a frame of its own origin, but not in a frame of another site's page, nor
below one (the other site's page between two of the bank's).
Usage: framing_test.py BROWSER SITE (inside with-xvfb.sh --wm); SITE is the
allowed origin, http://localhost on the same port another one."""
import os
import sys
from urllib.parse import quote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journey"))
from browser import Browser, environment  # noqa: E402
from desktop import Desktop  # noqa: E402


def main():
    program, site = sys.argv[1], sys.argv[2]
    foreign = site.replace("127.0.0.1", "localhost")
    page = "/tests/browser/frame_page.html"
    bank = site + page + "?case="
    cases = [
        ("top", bank + "top", "bank top top OK|1,3,0,65"),
        ("own-frame", site + page + "?frame=" + quote(bank + "own-frame"), "bank own-frame framed OK|1,3,0,65"),
        ("foreign-middle", site + page + "?frame=" + quote(foreign + page + "?frame=" + quote(bank + "foreign-middle")),
         "bank foreign-middle framed no object"),
        ("foreign-frame", foreign + page + "?frame=" + quote(bank + "foreign-frame&told=1"),
         "bank foreign-frame framed no object"),
    ]
    desktop = Desktop()
    browser = Browser(desktop, program, cases[0][1], environment({}))
    failures = 0
    try:
        for name, url, expected in cases:
            if name != "top":
                browser.open(url)
            line = browser.wait_console(lambda l: l.startswith("bank " + name + " "))
            print("%s: %s" % (name, line), flush=True)
            failures += line != expected
        # What qomet.js tells the framed page, in each language.
        words = {"pl": "Dodaj", "en": "Add", "de": "Tragen Sie"}
        for lang in ("pl", "en", "de"):
            line = browser.wait_console(lambda l: l.startswith("told " + lang + " "))
            print(line, flush=True)
            failures += not line.startswith("told %s origin-not-allowed %s " % (lang, site))
            failures += not all(part in line for part in (words[lang], "allowed_origins", "QOMET_ALLOWED_ORIGINS"))
        return 1 if failures else 0
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
