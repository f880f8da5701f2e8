#!/usr/bin/env python3
"""The boundary between bank pages in Chromium or Firefox, through the Qomet
extension and the real qomet-native (a relay in the pipe records every
message and can hold back the host's ones):

  framed   a page of a foreign origin frames an allowed bank page: the bank
           page is refused, and none of its calls reaches the host;
  nested   the same with the foreign page in the middle, between two of
           the bank's;
  after    a bank page in a frame signs (the customer types the PIN), then
           its frame moves to a page of a refused origin; the signature
           reaches the browser only after that page has connected;
  before   the same, the signature reaching the browser after the frame
           left and before the refused page connects;
  large    a call over 64 MiB is refused in the browser, one of 1 MiB served;
  unregistered, no-plugin
           a bank page's connect when the host is not registered, and when
           the host cannot load the plug-in.

Every refusal is told in Polish, English and German, and says what to do.

In both races the refused page must hear nothing but its own refusal: no
answer, no event meant for the bank page, and its calls never reach the
host. Runs inside with-xvfb.sh --wm.

    boundary_e2e.py chromium|firefox PREFIX SHIM
"""
import json
import os
import shutil
import sys
import time
from urllib.parse import quote

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "journey"))
from desktop import Desktop, Failure  # noqa: E402
from customer import Customer  # noqa: E402
from extension_e2e import expect, launch, make_card, world  # noqa: E402

PIN = "1234"


class Relay:
    """The relay's record of the messages, and its hold."""

    def __init__(self, work, prefix):
        self.log = os.path.join(work, "relay.log")
        self.hold_file = os.path.join(work, "hold")
        self.program = os.path.join(work, "relay.sh")
        with open(self.program, "w") as out:
            out.write('#!/bin/sh\nexec /usr/bin/python3 %s %s %s %s "$@"\n' % (
                os.path.join(HERE, "host_relay.py"), self.log, self.hold_file,
                os.path.join(prefix, "bin", "qomet-native")))
        os.chmod(self.program, 0o755)
        open(self.log, "w").close()

    def messages(self):
        with open(self.log) as lines:
            return [(line.split(" ", 1)[0], json.loads(line.split(" ", 1)[1])) for line in lines if " " in line]

    def wait(self, what, match, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            for direction, message in self.messages():
                if direction == what and match(message):
                    return message
            time.sleep(0.05)
        raise Failure("the relay saw no %s message of that kind" % what)

    def hold(self):
        open(self.hold_file, "w").close()

    def release(self):
        os.unlink(self.hold_file)

    def to_host(self, page):
        return [m for d, m in self.messages() if d == "to-host" and m.get("page") == page]


def page_of(relay, url_part):
    """The host's name of the page whose open named a URL with url_part."""
    opened = relay.wait("to-host", lambda m: m.get("type") == "open" and url_part in m.get("url", ""))
    return opened["page"], opened


# What each refusal must name, and a word of each language's text.
TOLD = {
    "origin-not-allowed": ["allowed_origins", "<prefix>/etc/qomet/qomet.conf", "QOMET_ALLOWED_ORIGINS"],
    "host-unavailable": ["qomet-native install --browser", "qomet-native doctor"],
    "plugin-missing": ["qomet-native doctor", "Qomet"],
}
LANGUAGE_WORDS = {
    "origin-not-allowed": {"pl": "Dodaj", "en": "Add", "de": "Tragen Sie"},
    "host-unavailable": {"pl": "Zarejestruj", "en": "Register", "de": "Registrieren Sie"},
    "plugin-missing": {"pl": "zainstaluj", "en": "install", "de": "Installieren Sie"},
}


def expect_told(refused, code, origin=None):
    """The refusal in the three languages: its code, what it names, and its
    language's words."""
    told = refused.get("told", [])
    expect([t["lang"] for t in told] == ["pl", "en", "de"], "the refusal was not told three times: %s" % refused)
    for t in told:
        expect(t["error"] == code, "in %s the code was %s, not %s" % (t["lang"], t["error"], code))
        for part in TOLD[code] + [LANGUAGE_WORDS[code][t["lang"]]] + ([origin] if origin else []):
            expect(part in t["message"], "the %s text does not name %r: %s" % (t["lang"], part, t["message"]))
        if origin:
            expect(t.get("origin") == origin, "the error's origin is %s" % t.get("origin"))
        print("told (%s): %s" % (t["lang"], t["message"]), flush=True)


def refusal(args, reports, port, work, env, authority, scenario):
    """A bank page's connect when the host is missing or has no plug-in."""
    if scenario == "no-plugin":
        env["QOMET_PLUGIN"] = os.path.join(work, "nothing", "libqomet.so")
    url = "https://127.0.0.1:%d/e2e.html?mode=refused" % port
    browser = launch(args[0], args[1], work, url, env, authority, "" if scenario == "unregistered" else None)
    try:
        refused = reports.wait("refused", 90)
        code = "host-unavailable" if scenario == "unregistered" else "plugin-missing"
        expect(refused.get("error") == code, "the page's connect got %s" % refused)
        expect_told(refused, code)
    finally:
        stop(browser)


def large(args, reports, port, work, env, authority):
    relay = Relay(work, args[1])
    browser = launch(args[0], args[1], work, "https://127.0.0.1:%d/e2e.html?mode=large" % port, env, authority,
                     relay.program)
    try:
        refused = reports.wait("large", 120)
        expect(refused.get("error") == "bad-request" and "over 64 MiB" in refused.get("message", ""),
               "the call over 64 MiB got %s" % refused)
        expect(reports.wait("megabyte", 60).get("raw") == "0", "the call of 1 MiB was not served")
        name, _ = page_of(relay, "mode=large")
        sizes = [len(m["args"][0]) for m in relay.to_host(name) if m.get("method") == "RemoveKey"]
        expect(sizes == [1024 * 1024], "the host got RemoveKey calls of %s bytes" % sizes)
        print("verdict: %s; only the call of 1 MiB reached the host" % refused["message"], flush=True)
    finally:
        stop(browser)


def framed(args, reports, port, work, env, authority, nested=False):
    relay = Relay(work, args[1])
    bank = "https://127.0.0.1:%d/e2e.html?mode=refused&framed=1" % port
    url = "https://localhost:%d/e2e.html?mode=frame&frame=%s" % (port, quote(bank))
    above = ["https://localhost:%d" % port]
    if nested:
        url = "https://127.0.0.1:%d/e2e.html?mode=frame&frame=%s" % (port, quote(url))
        above.insert(0, "https://127.0.0.1:%d" % port)
    browser = launch(args[0], args[1], work, url, env, authority, relay.program)
    try:
        refused = reports.wait("refused", 90)
        expect(refused.get("error") == "origin-not-allowed", "the framed bank page got %s" % refused)
        expect_told(refused, "origin-not-allowed", "https://127.0.0.1:%d" % port)
        for t in refused["told"]:
            expect({"pl": "ramce", "en": "frame", "de": "Frame"}[t["lang"]] in t["message"],
                   "the %s text does not speak of frames" % t["lang"])
        name, opened = page_of(relay, "framed=1")
        expect(opened.get("ancestors") == above,
               "the open named the frames above as %s" % opened.get("ancestors"))
        answer = relay.wait("to-browser", lambda m: m.get("id") == opened["id"])
        expect(answer.get("error") == "origin-not-allowed", "the host answered the open with %s" % answer)
        calls = [m for m in relay.to_host(name) if m.get("type") == "call"]
        expect(not calls, "calls of the refused page reached the host: %s" % calls)
        print("verdict: the bank page below %s was refused; its calls stayed in the browser" % " > ".join(above),
              flush=True)
    finally:
        stop(browser)


def race(args, reports, port, work, env, authority, fingerprint, order_of_arrival):
    relay = Relay(work, args[1])
    fifo = os.path.join(work, "events")
    os.mkfifo(fifo)
    env["QOMET_EVENT_FIFO"] = fifo
    listener = "https://localhost:%d/e2e.html?mode=listener" % port
    signer = ("https://127.0.0.1:%d/e2e.html?mode=signer&key=jan&label=%s&fingerprint=%s&next=%s"
              % (port, fingerprint, fingerprint, quote(listener)))
    url = "https://127.0.0.1:%d/e2e.html?mode=frame&frame=%s" % (port, quote(signer))
    browser = launch(args[0], args[1], work, url, env, authority, relay.program)
    desktop = Desktop(os.path.join(work, "shots"))
    customer = Customer(desktop, "pl")
    heard = []
    try:
        reports.wait("signing", 90)
        bank_page, _ = page_of(relay, "mode=signer")
        sign = relay.wait("to-host", lambda m: m.get("page") == bank_page and m.get("method") == "Sign")
        desktop.wait_window(customer.title("sign"))
        # From here the host's messages wait in the relay: the signature and
        # an event for the bank page are made while it is still there.
        relay.hold()
        customer.sign(PIN, unfold=True)
        with open(fifo, "w") as out:
            out.write("last for the bank page only\n")
        reports.command("signer", "leave")
        reports.wait("listener-loaded")
        relay.wait("to-host", lambda m: m.get("page") == bank_page and m.get("type") == "close")
        if order_of_arrival == "before":
            relay.release()
            relay.wait("to-browser", lambda m: m.get("id") == sign["id"])
            reports.command("listener", "connect")
            refused_page, _ = page_of(relay, "mode=listener")
        else:
            reports.command("listener", "connect")
            refused_page, _ = page_of(relay, "mode=listener")
            relay.release()
        signature = relay.wait("to-browser", lambda m: m.get("id") == sign["id"])
        fields = str(signature.get("value")).split("|")
        expect(fields[0] == "0" and fields[1] == "jan" and len(fields[2]) > 100,
               "the host did not sign: %s" % signature)
        relay.wait("to-browser", lambda m: m.get("type") == "event" and m.get("page") == bank_page)
        while True:
            report = reports.queue.get(timeout=30)
            print("page: %s %s" % (report["step"], json.dumps(report["data"])[:200]), flush=True)
            if report["step"] == "heard":
                heard.append(report["data"])
            if report["step"] in ("sign", "signer-event", "listener-event"):
                raise Failure("%s reached a page: %s" % (report["step"], report["data"]))
            if report["step"] == "listener-connect":
                expect(report["data"].get("error") == "origin-not-allowed",
                       "the refused page's connect got %s" % report["data"])
            if report["step"] == "listener":
                expect(report["data"].get("error") == "origin-not-allowed",
                       "the refused page's calls got %s" % report["data"])
                break
        for message in heard:
            expect(message.get("type") in ("hello", "reply") and not message.get("ok") and "value" not in message,
                   "the refused page heard %s" % message)
        calls = [m for m in relay.to_host(refused_page) if m.get("type") == "call"]
        expect(not calls, "calls of the refused page reached the host: %s" % calls)
        print("verdict: the signature reached the browser %s the refused page connected, and only the bank page "
              "could have had it; the refused page heard only %s" % (order_of_arrival, [m["type"] for m in heard]),
              flush=True)
    finally:
        if os.path.exists(relay.hold_file):
            relay.release()
        stop(browser)


def stop(browser):
    browser.terminate()
    try:
        browser.wait(20)
    except Exception:
        browser.kill()


def main(args):
    if len(args) < 3 or args[0] not in ("chromium", "firefox"):
        print(__doc__, file=sys.stderr)
        return 2
    prefix, shim = os.path.abspath(args[1]), os.path.abspath(args[2])
    args = [args[0], prefix, shim]
    for scenario in ("framed", "nested", "after", "before", "large", "unregistered", "no-plugin"):
        print("-- %s: %s" % (args[0], scenario), flush=True)
        work, reports, authority, port, env = world(prefix, shim, "qomet-boundary-")
        fingerprint, _ = make_card(prefix, work, env)
        try:
            if scenario in ("framed", "nested"):
                framed(args, reports, port, work, env, authority, scenario == "nested")
            elif scenario == "large":
                large(args, reports, port, work, env, authority)
            elif scenario in ("unregistered", "no-plugin"):
                refusal(args, reports, port, work, env, authority, scenario)
            else:
                race(args, reports, port, work, env, authority, fingerprint, scenario)
        except Failure as failure:
            print("FAILED: %s (files in %s)" % (failure, work), flush=True)
            Desktop(work).screenshot("failure")
            return 1
        shutil.rmtree(work, ignore_errors=True)
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
