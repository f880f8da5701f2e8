#!/usr/bin/env python3
"""The demo bank in Chromium or Firefox through the Qomet extension, from a
blank virtual card: enrolment (first PIN, key, request, certificate), a
transfer with Polish letters signed in the signing window, and a login; the
bank's verdicts on the page and in its records. Then the same card in a
second profile: sign-in with the key it holds, and renewal. The PINs are
typed into the real dialogs with xdotool. Runs inside with-xvfb.sh --wm.

    bank_e2e.py chromium|firefox PREFIX
    bank_e2e.py chromium|firefox --installed

--installed: as a customer after installing the packages (qomet, qomet-demo):
the browser started without options in a new home, the extension and the
host as the packages put them, the bank on the port /etc/qomet/qomet.conf
allows.
"""
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "journey"))
from desktop import Desktop, Failure  # noqa: E402
from customer import Customer  # noqa: E402
from extension_e2e import expect, launch, start_page  # noqa: E402

PIN = "1234"
INSTALLED_PORT = 8765  # the origin the installed qomet.conf allows
GIVEN_NAME, SURNAME = "Łucja", "Żółkiewska"


class Driver:
    """Commands for the driver page in the browser, and their results."""

    def __init__(self):
        self.commands = queue.Queue()
        self.results = queue.Queue()
        driver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                try:
                    body = json.dumps(driver.commands.get(timeout=5)).encode()
                except queue.Empty:
                    body = b'{"op": "text", "selector": "body"}'
                    driver.results.put(None)  # a keep-alive, not awaited
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                driver.results.put(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]

    def do(self, op, **args):
        args["op"] = op
        self.commands.put(args)
        end = time.time() + 60
        while time.time() < end:
            try:
                result = self.results.get(timeout=1)
            except queue.Empty:
                continue
            if result is None:
                continue
            if not result["ok"]:
                raise Failure("%s %s: %s" % (op, args.get("selector"), result["value"]))
            return result["value"]
        raise Failure("the page did not do %s" % op)

    def wait_text(self, selector, predicate, timeout=60):
        end = time.time() + timeout
        text = ""
        while time.time() < end:
            try:
                text = self.do("text", selector=selector)
            except Failure as failure:  # the bank's page is still loading
                text = str(failure)
                time.sleep(0.3)
                continue
            if predicate(text):
                print("page: %s: %s" % (selector, text.replace("\n", " / ")[:200]), flush=True)
                return text
            time.sleep(0.3)
        raise Failure("%s showed %r" % (selector, text))


def verdict(text):
    """Whether the page shows the bank's verdict (VERIFIED: …, REFUSED: …)."""
    word = text.split(":")[0]
    return word.isupper() and len(word) > 3


def main(args):
    if len(args) != 2 or args[0] not in ("chromium", "firefox"):
        print(__doc__, file=sys.stderr)
        return 2
    installed = args[1] == "--installed"
    browser_name, prefix = args[0], "/usr" if installed else os.path.abspath(args[1])
    work = tempfile.mkdtemp(prefix="qomet-bank-extension-")
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"))
    for name in ("SOFTHSM2_CONF", "QOMET_PKCS11_CONF", "QOMET_PKCS11_STATE", "QOMET_PLUGIN", "XDG_CONFIG_HOME",
                 "QOMET_ALLOWED_ORIGINS"):
        env.pop(name, None)
    os.makedirs(env["HOME"])
    tool = os.path.join(prefix, "bin", "qomet-virtual-card")
    data = os.path.join(work, "bank")
    subprocess.run([tool, "attest", os.path.join(data, "cards")], env=env, check=True, stdout=subprocess.DEVNULL)
    www = os.path.join(work, "www")
    shutil.copytree(os.path.join(prefix, "share", "qomet", "bank"), www)
    for name in ("bank-driver.html", "e2e.html", "e2e.js"):  # e2e.html: the start page
        shutil.copy(os.path.join(HERE, name), www)
    with open(os.path.join(work, "bank.log"), "w+") as log:
        port = str(INSTALLED_PORT) if installed else "0"
        bank = subprocess.Popen([os.path.join(prefix, "bin", "qomet-bank"), "--port", port, "--data", data,
                                 "--www", www], env=env, stdout=log, stderr=subprocess.STDOUT)
    origin = None
    for _ in range(200):
        text = open(os.path.join(work, "bank.log")).read()
        if "listening on " in text:
            origin = text.split("listening on ")[1].split()[0].rstrip("/")
            break
        time.sleep(0.1)
    browsers = []

    def open_bank(place):
        """The bank's page in a new profile of the browser, in folder `place`, and its driver."""
        os.makedirs(place, exist_ok=True)
        driver = Driver()
        url = "%s/bank-driver.html?driver=%s" % (origin, driver.origin)
        if installed:
            home = os.path.join(place, "home")
            os.makedirs(home, exist_ok=True)
            browsers.append(launch_installed(browser_name, place, url, dict(env, HOME=home)))
        else:
            env["QOMET_ALLOWED_ORIGINS"] = origin
            browsers.append(launch(browser_name, prefix, place, url, env))
        return driver

    try:
        expect(origin, "the bank did not start: " + open(os.path.join(work, "bank.log")).read())
        desktop = Desktop(os.path.join(work, "shots"))
        customer = Customer(desktop, "en")
        number = journey(open_bank(work), customer, desktop, origin)
        close(browsers.pop())
        second_browser(open_bank(os.path.join(work, "second")), customer, origin, number)
    except Failure as failure:
        traceback.print_exc()
        print("FAILED: %s (files in %s)" % (failure, work), flush=True)
        desktop_shot(work)
        return 1
    finally:
        for browser in browsers:
            close(browser)
        bank.terminate()
        bank.wait(20)
    keep_shots(work, browser_name)
    shutil.rmtree(work, ignore_errors=True)
    print("passed", flush=True)
    return 0


def close(browser):
    browser.terminate()
    browser.wait(20)


def launch_installed(browser, work, url, env):
    """The browser as the customer starts it from the menu: its own command,
    no options, a new profile in the new home."""
    argv = {"chromium": ["chromium"], "firefox": ["firefox-esr"]}[browser]
    log = open(os.path.join(work, browser + ".log"), "w")
    return subprocess.Popen(argv + [start_page(url)], env=env, stdout=log, stderr=subprocess.STDOUT)


def desktop_shot(work):
    subprocess.run(["import", "-window", "root", os.path.join(work, "failure.png")], stderr=subprocess.DEVNULL)


def keep_shots(work, name):
    shots = os.environ.get("QOMET_EXTENSION_SHOTS")
    if shots and os.path.isdir(os.path.join(work, "shots")):
        os.makedirs(shots, exist_ok=True)
        for shot in os.listdir(os.path.join(work, "shots")):
            shutil.copy(os.path.join(work, "shots", shot), os.path.join(shots, "bank-%s-%s" % (name, shot)))


def records(origin, customer):
    with urllib.request.urlopen("%s/api/records?customer=%s" % (origin, customer), timeout=10) as reply:
        return json.loads(reply.read().decode("utf-8"))


def journey(driver, customer, desktop, origin):
    status = driver.wait_text("#plugin-status", lambda t: "1,3,0,65" in t, 90)
    print("the bank page through the extension: " + status, flush=True)
    # English windows, whose titles xdotool matches (it cannot match "ł").
    driver.do("click", selector="#lang-en")
    driver.wait_text("#language-answer", lambda t: t.startswith("SetLanguage"))
    # No one's records before there is a customer; then the customer's own, after each action, in English.
    driver.wait_text("#records-list", lambda t: t.startswith("You see the bank's records as a customer"))

    driver.do("fill", selector="#enrol-given-name", text=GIVEN_NAME)
    driver.do("fill", selector="#enrol-surname", text=SURNAME)
    driver.do("click", selector="#enrol-button")
    customer.initialise_card(PIN, "card-initialisation")
    customer.enter_pin(PIN, "pin-for-the-key")
    customer.enter_pin(PIN, "pin-for-the-certificate")
    text = driver.wait_text("#enrol-verdict", verdict)
    expect(text.startswith("VERIFIED") and SURNAME in text, "enrolment: " + text)
    number = text.split("Customer ")[1].split(",")[0]
    enrolments = records(origin, number)["enrolments"]
    expect(len(enrolments) == 1, "the bank's enrolments: %s" % enrolments)
    print("verdict: enrolment of customer %s: %s" % (number, text.split("\n")[0][:120]), flush=True)

    driver.do("fill", selector="#transfer-recipient", text="Spółdzielnia Mleczarska Łąka")
    driver.do("fill", selector="#transfer-amount", text="1 234,56 PLN")
    driver.do("fill", selector="#transfer-title", text="Zapłata za źrebię\nfaktura 7/2026")
    driver.do("click", selector="#transfer-sign-button")
    customer.sign(PIN, unfold=True, shot="order-unfolded")
    text = driver.wait_text("#transfer-verdict", verdict)
    expect(text.startswith("VERIFIED"), "transfer: " + text)
    orders = records(origin, number)["orders"]
    expect(len(orders) == 1 and orders[0]["verdict"] == "verified", "the bank's orders: %s" % orders)
    rows = {r["name"]: r["value"] for o in orders[0]["details"]["orders"] for r in o["rows"]}
    expect("Spółdzielnia Mleczarska Łąka" in rows.values(), "the bank read the order as %s" % rows)
    print("verdict: transfer %s" % text.split("\n")[0][:120], flush=True)
    driver.wait_text("#records-list", lambda t: "Signed order" in t and "Spółdzielnia Mleczarska Łąka" in t)

    driver.do("click", selector="#login-button")
    customer.login(PIN, "login-window")
    text = driver.wait_text("#login-verdict", verdict)
    expect(text.startswith("VERIFIED"), "login: " + text)
    logins = records(origin, number)["logins"]
    expect(len(logins) == 1 and logins[0]["verdict"] == "verified", "the bank's logins: %s" % logins)
    print("verdict: login %s" % text.split("\n")[0][:120], flush=True)
    driver.wait_text("#records-list", lambda t: "Login" in t and "Enrolment" in t)
    desktop.screenshot("done")
    return number


def second_browser(driver, customer, origin, number):
    """The same card in a second profile, which knows no customer: the
    customer signs in with the key the card already holds, which makes no
    second key, so that renewing it works."""
    driver.wait_text("#plugin-status", lambda t: "1,3,0,65" in t, 90)
    driver.do("click", selector="#lang-en")
    driver.wait_text("#language-answer", lambda t: t.startswith("SetLanguage"))
    driver.wait_text("#customer-status", lambda t: t.startswith("No customer"))
    driver.do("fill", selector="#signin-customer", text=number)
    driver.do("click", selector="#signin-button")
    customer.login(PIN, "second-browser-login")
    text = driver.wait_text("#signin-verdict", verdict)
    expect(text.startswith("VERIFIED") and number in text, "sign-in in the second profile: " + text)
    driver.wait_text("#customer-status", lambda t: t.startswith("Customer " + number))
    print("verdict: sign-in in a second profile: " + text, flush=True)

    driver.do("click", selector="#renew-button")
    customer.enter_pin(PIN, "pin-for-the-new-key")
    customer.enter_pin(PIN, "pin-for-the-new-certificate")
    text = driver.wait_text("#renew-verdict", lambda t: t.startswith("VERIFIED") or t.startswith("REFUSED"))
    expect(text.startswith("VERIFIED"), "renewal in the second profile: " + text)
    kinds = [e["kind"] for e in records(origin, number)["enrolments"]]
    expect(kinds == ["enrolment", "renewal"], "the bank's enrolments: %s" % kinds)
    print("verdict: renewal in the second profile: " + text, flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
