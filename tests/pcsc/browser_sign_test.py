#!/usr/bin/python3
"""The customer signs an order in qomet-browser with the key of a card in a
PC/SC reader: pcscd with the virtual reader and an emulated card (the
pcsc_stack helper), OpenSC behind our module, the PIN typed into the
plug-in's prompt with real X input; the signature checked with OpenSSL
against the card's certificate.
Usage: browser_sign_test.py BROWSER SITE STACK SHOTS (inside with-xvfb.sh --wm)"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journey"))
from browser import Browser, environment  # noqa: E402
from customer import Customer  # noqa: E402
from desktop import Desktop  # noqa: E402


def start_stack(helper):
    stack = subprocess.Popen([helper, "Jan Kowalski", "1234"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             universal_newlines=True)
    settings = {}
    for line in stack.stdout:
        line = line.rstrip("\n")
        if line == "ready":
            return stack, settings
        name, _, value = line.partition("=")
        settings[name] = value
    raise RuntimeError("the PC/SC stack did not start")


def verifies(certificate, order_hex, signature_hex):
    with tempfile.TemporaryDirectory() as work:
        paths = {name: os.path.join(work, name) for name in ("key.pem", "order", "signature")}
        with open(paths["key.pem"], "w") as key:
            key.write(subprocess.check_output(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"],
                                              universal_newlines=True))
        with open(paths["order"], "wb") as data:
            data.write(bytes.fromhex(order_hex))
        with open(paths["signature"], "wb") as data:
            data.write(bytes.fromhex(signature_hex))
        out = subprocess.run(["openssl", "dgst", "-sha1", "-verify", paths["key.pem"], "-signature",
                              paths["signature"], paths["order"]], stdout=subprocess.PIPE, universal_newlines=True)
        return out.stdout.strip() == "Verified OK"


def main():
    program, site, helper, shots = sys.argv[1:5]
    stack, settings = start_stack(helper)
    desktop = Desktop(shots)
    browser = None
    try:
        env = environment({k: settings[k] for k in ("PCSCLITE_CSOCK_NAME", "QOMET_PKCS11_BACKEND",
                                                    "QOMET_PKCS11_STATE")})
        browser = Browser(desktop, program, site + "/tests/pcsc/sign_page.html#" + settings["fingerprint"], env)
        order = browser.wait_console(lambda line: line.startswith("order ")).split()[1]
        Customer(desktop, "en").enter_pin("1234", shot="pcsc-browser-prompt")
        answer = browser.wait_console(lambda line: line.startswith("answer ") or line.startswith("failed "))
        desktop.screenshot("pcsc-browser-signed")
        print(answer)
        fields = answer.split()
        ok = fields[:2] == ["answer", "0"] and len(fields) == 3 and verifies(settings["certificate"], order, fields[2])
        print("signature verified with the card's certificate" if ok else "not signed as expected")
        return 0 if ok else 1
    finally:
        if browser:
            browser.close()
        stack.stdin.close()
        stack.wait(timeout=60)


if __name__ == "__main__":
    sys.exit(main())
