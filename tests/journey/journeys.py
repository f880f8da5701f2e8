#!/usr/bin/python3
"""The customer's journeys through qomet-browser and the demo bank, with a
blank virtual card, the plug-in's real windows and real X input (run under
tests/support/with-xvfb.sh --wm).

    journeys.py --prefix P --out DIR [--tour] [JOURNEY...]

Each journey asserts on what the page shows and on what the bank recorded,
and leaves a screenshot of every step in DIR/<journey>/ (with --tour: in DIR,
the steps and the bank's verdicts printed as they happen)."""
import argparse
import json
import os
import shutil
import sys
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Failure  # noqa: E402
from world import World  # noqa: E402

PIN, NEW_PIN = "1234", "4321"
GIVEN_NAME, SURNAME = "Łucja", "Żółkiewska"
TRANSFER = {
    "recipient": "Spółdzielnia Mleczarska Łąka",
    "amount": "1 234,56 PLN",
    "title": "Zapłata za źrebię\nfaktura 7/2026",
}


def expect(condition, what):
    if not condition:
        raise Failure(what)


class Journey:
    """Steps of one customer, each said, done and photographed."""

    def __init__(self, world, tour):
        self.w = world
        self.b = world.browser
        self.c = world.customer
        self.tour = tour

    def say(self, text):
        self.w.narrate(("      " if self.tour else "    ") + text)

    def step(self, text):
        self.w.step(text)

    def mark(self):
        return len(self.b.console())

    def page_line(self, element, since, predicate=lambda text: True, timeout=60):
        """The page's report "bank: <element>: <text>" after `since`; its text."""
        prefix = "bank: %s: " % element
        end = time.time() + timeout
        while True:
            for line in self.b.console()[since:]:
                if line.startswith(prefix) and predicate(line[len(prefix):]):
                    return line[len(prefix):]
            if time.time() > end:
                raise Failure("the page did not report %s (it said: %s)" % (
                    element, [l for l in self.b.console()[since:] if l.startswith("bank: ")]))
            time.sleep(0.2)

    def verdict(self, element, since, shot):
        text = self.page_line(element, since, lambda t: t.split(":")[0] in ("ZWERYFIKOWANO", "ODRZUCONO"))
        self.b.rect("#" + element)  # in view for the picture
        self.w.shot(shot)
        self.say("the bank: " + text)
        return text

    def records(self, customer=None):
        url = self.w.origin + "/api/records" + ("?customer=" + customer if customer else "")
        with urllib.request.urlopen(url, timeout=10) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def customer_record(self, number):
        with urllib.request.urlopen(self.w.origin + "/api/customer?id=" + number, timeout=10) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def no_window(self, face, seconds=2.0):
        end = time.time() + seconds
        while time.time() < end:
            expect(not self.w.desktop.is_shown(self.c.title(face)), "a %s window opened" % face)
            time.sleep(0.2)

    # ----- the steps -----

    def open_bank(self):
        self.step("The demo bank opens in qomet-browser; the plug-in answers, the card is blank")
        since = 0
        status = self.page_line("plugin-status", since)
        expect(status.startswith("Podpis kartą gotowy"), "plug-in status: " + status)
        self.page_line("customer-status", since, lambda t: t.startswith("Brak klienta"))
        self.w.shot("bank")
        self.say("page: " + status)
        expect(self.w.card_serials() == ["blank"], "the card is not blank: %s" % self.w.card_serials())

    def enrol(self):
        self.step("Enrolment: name with Polish letters, \"Utwórz klucz i certyfikat\"")
        self.b.fill("#enrol-given-name", GIVEN_NAME)
        self.b.fill("#enrol-surname", SURNAME)
        since = self.mark()
        self.b.click("#enrol-button")
        self.step("The blank card gets its first PIN (typed twice)")
        self.c.initialise_card(PIN, self.shot_name("card-initialisation"))
        self.step("The PIN again: the card makes the key and the request")
        self.c.enter_pin(PIN, self.shot_name("pin-for-the-key"))
        self.page_line("enrol-answer", since, lambda t: t.startswith("GenerateNewRequest: 0"))
        self.step("The bank checks the request and the card's attestation, issues the certificate; "
                  "the PIN once more stores it on the card")
        self.c.enter_pin(PIN, self.shot_name("pin-for-the-certificate"))
        text = self.verdict("enrol-verdict", since, "enrolled")
        expect(text.startswith("ZWERYFIKOWANO") and SURNAME in text, "enrolment: " + text)
        number = text.split("Klient ")[1].split(",")[0]
        enrolments = self.records(number)["enrolments"]
        expect(len(enrolments) == 1 and enrolments[0]["card"].startswith("virtual-card"),
               "the bank's enrolments: %s" % enrolments)
        self.say("recorded: enrolment of key %s… from card %s" % (enrolments[0]["fingerprint"][:8], enrolments[0]["card"]))
        return number, enrolments[0]["fingerprint"]

    def shot_name(self, name):
        return "%02d-%s" % (self.w._steps, name)

    def start_transfer(self, title=TRANSFER["title"]):
        """Fills in the transfer and presses "Podpisz przelew"; where the page's reports begin."""
        self.b.fill("#transfer-recipient", TRANSFER["recipient"])
        self.b.fill("#transfer-amount", TRANSFER["amount"])
        self.b.fill("#transfer-title", title)
        since = self.mark()
        self.b.click("#transfer-sign-button")
        return since

    def sign_transfer(self, customer, pin, fingerprint):
        self.step("A transfer with Polish letters: \"Podpisz przelew\"")
        before = len(self.records(customer)["orders"])
        since = self.start_transfer()
        self.step("The signing window: the order unfolded and checked, the PIN, \"Podpisz\"")
        self.c.sign(pin, unfold=True, shot=self.shot_name("order-unfolded"))
        text = self.verdict("transfer-verdict", since, "transfer-verified")
        expect(text.startswith("ZWERYFIKOWANO"), "transfer: " + text)
        understood = self.page_line("transfer-understood", since)
        self.say("as the bank read it: " + understood)
        orders = self.records(customer)["orders"]
        expect(len(orders) == before + 1, "the bank recorded %d orders, not %d" % (len(orders), before + 1))
        last = orders[-1]
        rows = {r["name"]: r["value"] for o in last["details"]["orders"] for r in o["rows"]}
        expect(last["verdict"] == "verified" and last["fingerprint"] == fingerprint,
               "the order's record: %s %s" % (last["verdict"], last["fingerprint"]))
        expect(rows.get("Odbiorca") == TRANSFER["recipient"] and rows.get("Kwota") == TRANSFER["amount"] and
               rows.get("Tytuł") == TRANSFER["title"], "the bank read the rows %s" % rows)
        self.say("recorded: order %s, verdict %s, key %s…" % (last["record"], last["verdict"], fingerprint[:8]))

    def login(self, customer, pin, button="#login-button", kind="login"):
        self.step("Login with the bank's challenge: \"%s\"" % ("Zaloguj" if kind == "login" else "Zaloguj ponownie"))
        since = self.mark()
        self.b.click(button)
        self.c.login(pin, self.shot_name("login-window"))
        text = self.verdict("login-verdict", since, kind + "-verified")
        expect(text.startswith("ZWERYFIKOWANO"), kind + ": " + text)
        last = self.records(customer)["logins"][-1]
        expect(last["verdict"] == "verified" and last["kind"] == kind, "the login's record: %s" % last)
        self.say("recorded: %s %s, signed record \"%s\"" % (kind, last["verdict"], last["details"]["record"]))

    def card_relogin(self, pin):
        self.step("The card's own re-login window (ReLogin): \"Sprawdź sesję karty\"")
        since = self.mark()
        self.b.click("#relogin-card-button")
        self.c.relogin(pin, self.shot_name("relogin-window"))
        text = self.page_line("relogin-card-answer", since, lambda t: t.startswith("ReLogin:"))
        self.w.shot("relogin-answered")
        expect(text.startswith("ReLogin: 0"), "ReLogin: " + text)
        self.say("page: " + text)

    def change_pin(self):
        self.step("PIN change: \"Zmień PIN\", %s becomes %s" % (PIN, NEW_PIN))
        since = self.mark()
        self.b.click("#pin-change-button")
        self.c.change_pin(PIN, NEW_PIN, self.shot_name("change-pin"))
        text = self.page_line("card-answer", since, lambda t: t.startswith("ChangePIN:"))
        self.w.shot("pin-changed")
        expect(text.startswith("ChangePIN: 0"), "ChangePIN: " + text)
        self.say("page: " + text)

    def renew(self, customer, old_fingerprint):
        self.step("Renewal: \"Odnów klucz\"; the card makes a new key, signed also with the old one")
        since = self.mark()
        self.b.click("#renew-button")
        self.c.enter_pin(NEW_PIN, self.shot_name("pin-for-the-new-key"))
        self.page_line("renew-answer", since, lambda t: t.startswith("GenerateRequest: 0"))
        self.step("The bank issues the new certificate; the PIN stores it, the old key pair goes")
        self.c.enter_pin(NEW_PIN, self.shot_name("pin-for-the-new-certificate"))
        text = self.verdict("renew-verdict", since, "renewed")
        expect(text.startswith("ZWERYFIKOWANO"), "renewal: " + text)
        certificates = self.customer_record(customer)["certificates"]
        active = [c for c in certificates if c["status"] == "active"]
        expect(len(active) == 1 and active[0]["fingerprint"] != old_fingerprint and
               any(c["fingerprint"] == old_fingerprint and c["status"] != "active" for c in certificates),
               "the bank's certificates after renewal: %s" % [(c["fingerprint"][:8], c["status"]) for c in certificates])
        self.say("recorded: key %s… active, %s… retired" % (active[0]["fingerprint"][:8], old_fingerprint[:8]))
        return active[0]["fingerprint"]


# ----- the journeys -----

def whole_journey(j):
    """Blank card to renewed key: every step of a customer's life."""
    j.open_bank()
    customer, first = j.enrol()
    j.sign_transfer(customer, PIN, first)
    j.login(customer, PIN)
    j.login(customer, PIN, "#relogin-button", "relogin")
    j.card_relogin(PIN)
    j.change_pin()
    renewed = j.renew(customer, first)
    j.sign_transfer(customer, NEW_PIN, renewed)


def wrong_pin(j):
    """A wrong PIN in the signing window: the message, the window stays, the right PIN signs."""
    j.open_bank()
    customer, fingerprint = j.enrol()
    j.step("A transfer signed first with a wrong PIN")
    since = j.start_transfer()
    j.c.signing_window()
    known = set(j.w.desktop.visible())
    j.c.sign("9999", unfold=False)
    j.step("\"Nieprawidłowe hasło\": confirmed, the signing window is still open")
    j.c.confirm_box(known, j.shot_name("wrong-pin-box"))
    expect(j.w.desktop.is_shown(j.c.title("sign")), "the signing window closed after a wrong PIN")
    j.w.shot("still-open")
    j.step("The right PIN signs")
    j.c.sign(PIN, unfold=False)
    text = j.verdict("transfer-verdict", since, "verified")
    expect(text.startswith("ZWERYFIKOWANO"), "transfer: " + text)
    orders = j.records(customer)["orders"]
    expect(len(orders) == 1 and orders[0]["verdict"] == "verified", "the bank's orders: %s" % orders)


def cancel(j):
    """Cancel in the signing window: code 8 on the page, nothing at the bank."""
    j.open_bank()
    customer, _ = j.enrol()
    j.step("A transfer, then \"Anuluj\" in the signing window")
    since = j.start_transfer()
    j.c.cancel_signing(j.shot_name("before-cancel"))
    text = j.page_line("transfer-answer", since, lambda t: t.startswith("Sign:"))
    j.w.shot("cancelled")
    j.say("page: " + text)
    expect(text == "Sign: 8 — Anulowano przez użytkownika", "after cancel: " + text)
    expect(j.records(customer)["orders"] == [], "the bank recorded an order")


def card_removed(j):
    """The card taken out while the signing window is open, then put back."""
    j.open_bank()
    customer, _ = j.enrol()
    serial = j.w.card_serials()[0]
    j.step("A transfer; the card leaves the reader while the signing window is open")
    since = j.start_transfer()
    j.c.signing_window()
    known = set(j.w.desktop.visible())
    j.w.card("remove", serial)
    j.c.sign(PIN, unfold=False)
    j.step("\"Włóż kartę do czytnika\": confirmed; the customer gives up")
    j.c.confirm_box(known, j.shot_name("insert-card-box"))
    if j.w.desktop.is_shown(j.c.title("sign")):
        j.c.cancel_signing()
    text = j.page_line("transfer-answer", since, lambda t: t.startswith("Sign:"))
    j.w.shot("card-missing")
    j.say("page: " + text)
    expect(not text.startswith("Sign: 0"), "signed without a card: " + text)
    expect(j.records(customer)["orders"] == [], "the bank recorded an order")
    j.step("The card back in the reader: the transfer signs")
    j.w.card("insert", serial)
    since = j.mark()
    j.b.click("#transfer-sign-button")
    j.c.sign(PIN, unfold=False)
    text = j.verdict("transfer-verdict", since, "verified-with-the-card-back")
    expect(text.startswith("ZWERYFIKOWANO"), "transfer: " + text)


def relogin_during_login(j):
    """ReLogin called by the page while the Login window is open answers 200."""
    j.open_bank()
    j.enrol()
    j.step("The card's session check set for 3 seconds later; then \"Zaloguj\"")
    j.b.fill("#relogin-card-delay", "3")
    since = j.mark()
    j.b.click("#relogin-card-button")
    j.b.click("#login-button")
    j.c.signing_window()
    text = j.page_line("relogin-card-answer", since, lambda t: t.startswith("ReLogin:"), timeout=20)
    j.w.shot("relogin-during-login")
    j.say("page, while the login window is open: " + text)
    expect(text.startswith("ReLogin: 200"), "ReLogin during Login: " + text)
    expect(j.w.desktop.is_shown(j.c.title("sign")) and not j.w.desktop.is_shown(j.c.title("relogin")),
           "the windows during the nested ReLogin: %s" % j.w.desktop.titles())
    j.step("The login goes on and is verified; no re-login window follows")
    j.c.login(PIN)
    text = j.verdict("login-verdict", since, "login-verified")
    expect(text.startswith("ZWERYFIKOWANO"), "login: " + text)
    j.no_window("relogin")


def bad_character(j):
    """A character ISO-8859-2 lacks: qomet.js refuses the order before any window."""
    j.open_bank()
    customer, _ = j.enrol()
    j.step("A transfer titled \"Zapłata 5 €\": refused by qomet.js, no window")
    since = j.start_transfer("Zapłata 5 €")
    text = j.page_line("transfer-answer", since)
    j.no_window("sign")
    j.no_window("prompt", 0.5)
    j.w.shot("refused")
    j.say("page: " + text)
    expect("€" in text and "position 10" in text and text.startswith("Nie można wysłać"), "the page said: " + text)
    expect(j.records(customer)["orders"] == [], "the bank recorded an order")


JOURNEYS = {
    "whole": whole_journey,
    "wrong-pin": wrong_pin,
    "cancel": cancel,
    "card-removed": card_removed,
    "relogin-during-login": relogin_during_login,
    "bad-character": bad_character,
}


def run(name, prefix, out, tour):
    shots = out if tour else os.path.join(out, name)
    shutil.rmtree(shots, ignore_errors=True)
    world = World(prefix, shots, narrate=lambda text: print(text, flush=True))
    try:
        world.start()
        JOURNEYS[name](Journey(world, tour))
        return True
    except Exception:
        world.desktop.screenshot("failure")
        traceback.print_exc()
        if world.browser:
            print("\n".join(world.browser.lines[-40:]))
        return False
    finally:
        world.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix", required=True, help="where Qomet is installed")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--tour", action="store_true", help="the whole journey, told step by step")
    parser.add_argument("journeys", nargs="*", help="journeys to run: " + ", ".join(JOURNEYS))
    args = parser.parse_args()
    names = args.journeys or (["whole"] if args.tour else list(JOURNEYS))
    unknown = [n for n in names if n not in JOURNEYS]
    if unknown:
        parser.error("unknown journey: " + ", ".join(unknown))
    ok = True
    for name in names:
        print("Journey: %s — %s" % (name, JOURNEYS[name].__doc__), flush=True)
        passed = run(name, os.path.abspath(args.prefix), os.path.abspath(args.out), args.tour)
        print("%s: %s" % (name, "passed" if passed else "FAILED"), flush=True)
        ok = ok and passed
    if args.tour and ok:
        print("\nThe tour is over; its screenshots are in %s" % os.path.abspath(args.out))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
