"""One customer's world: a blank virtual card, the demo bank on a free port
with its data in a folder of its own, and qomet-browser on the bank's page,
all as the installed programs (a prefix) run them."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

from browser import Browser, environment
from customer import Customer
from desktop import Desktop, Failure


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class World:
    def __init__(self, prefix, shots, narrate=print, language="pl"):
        self.prefix = prefix
        self.narrate = narrate
        self.work = tempfile.mkdtemp(prefix="qomet-journey-")
        self.desktop = Desktop(shots)
        self.customer = Customer(self.desktop, language)
        self.port = free_port()
        self.origin = "http://127.0.0.1:%d" % self.port
        self.env = environment({
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "QOMET_ALLOWED_ORIGINS": self.origin,
        })
        for name in ("SOFTHSM2_CONF", "QOMET_PKCS11_CONF", "QOMET_PKCS11_STATE", "QTWEBKIT_PLUGIN_PATH"):
            self.env.pop(name, None)
        self._card_settings()
        self.data = os.path.join(self.work, "data", "qomet", "bank")
        self._tool("qomet-virtual-card", "attest", os.path.join(self.data, "cards"))
        self.bank = None
        self.browser = None
        self._steps = 0

    def _tool(self, name, *args):
        return subprocess.run([os.path.join(self.prefix, "bin", name)] + list(args), env=self.env,
                              stdout=subprocess.PIPE, check=True, universal_newlines=True).stdout

    def _card_settings(self):
        for line in self._tool("qomet-virtual-card", "env").splitlines():
            name, _, value = line.partition("=")
            self.env[name] = value

    def card(self, *args):
        """qomet-card on this world's card (list, remove, insert)."""
        return self._tool("qomet-card", *args)

    def card_serials(self):
        return [line.split()[2] for line in self.card("list").splitlines() if line.startswith("reader ")]

    def start(self):
        log = open(os.path.join(self.work, "bank.log"), "w+")
        self.bank = subprocess.Popen([os.path.join(self.prefix, "bin", "qomet-bank"), "--port", str(self.port),
                                      "--data", self.data], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        end = time.time() + 20
        while "listening on" not in open(log.name).read():
            if self.bank.poll() is not None or time.time() > end:
                raise Failure("the bank did not start: " + open(log.name).read())
            time.sleep(0.1)
        self.browser = Browser(self.desktop, os.path.join(self.prefix, "bin", "qomet-browser"), self.origin + "/",
                               self.env, open(os.path.join(self.work, "browser.log"), "w"))
        return self

    def step(self, text):
        """Says what happens next; the screenshot of the step comes with shot()."""
        self._steps += 1
        self.narrate("%2d. %s" % (self._steps, text))
        return self._steps

    def shot(self, name):
        return self.desktop.screenshot("%02d-%s" % (self._steps, name))

    def close(self):
        if self.browser:
            self.browser.close()
        if self.bank and self.bank.poll() is None:
            self.bank.terminate()
            self.bank.wait(10)
        shutil.rmtree(self.work, ignore_errors=True)
