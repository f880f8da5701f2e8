#!/usr/bin/env python3
"""An https bank page in Chromium or Firefox reaches the card through the
Qomet extension and qomet-native: TestComponent, Sign in the signing window
and Login (the PIN typed with xdotool), an event reaching the page, and a
frame of an origin that is not allowed refused. The pages come from a local
https server whose certificate a test authority issued, trusted by the
browser's profile only. Every signature is checked against the card's public
key. Runs inside with-xvfb.sh --wm.

    extension_e2e.py chromium|firefox PREFIX SHIM [--bench N]

PREFIX is the installed tree (bin/qomet-native, share/qomet/...); SHIM the
plug-in in front of the real one that posts events on request. With --bench
the page times N round trips of TestComponent instead and prints the median.
"""
import hashlib
import http.server
import json
import os
import queue
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from urllib.parse import quote, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "journey"))
from desktop import Desktop, Failure  # noqa: E402
from customer import Customer  # noqa: E402

PIN = "1234"
GECKO_ID = "extension@qomet.org"


class Reports:
    """What the pages POST to /report, in order; and the driver's commands
    that a page asks for with GET /command?who=NAME."""

    def __init__(self):
        self.queue = queue.Queue()
        self.commands = {}
        self.lock = threading.Lock()

    def waiting_commands(self, who):
        with self.lock:
            return self.commands.setdefault(who, queue.Queue())

    def command(self, who, name):
        self.waiting_commands(who).put({"command": name})

    def wait(self, step, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            try:
                report = self.queue.get(timeout=max(0.1, end - time.time()))
            except queue.Empty:
                break
            print("page: %s %s" % (report["step"], json.dumps(report["data"])[:300]), flush=True)
            if report["step"] == step:
                return report["data"]
            if report["step"] == "connect":
                raise Failure("the page could not connect: %s" % report["data"])
        raise Failure("the page did not report %s" % step)


class Authority:
    """A test certificate authority and the certificate it issued for
    127.0.0.1 and localhost, made with openssl in `folder`."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.folder = folder
        self.certificate = self.path("ca.pem")
        self.server_certificate, self.server_key = self.path("server.pem"), self.path("server.key")

        def openssl(*args):
            subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Qomet test authority",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
                "-keyout", self.path("ca.key"), "-out", self.certificate)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", self.server_key,
                "-out", self.path("server.csr"))
        with open(self.path("server.ext"), "w") as out:
            out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                      "basicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", self.path("server.csr"), "-CA", self.certificate, "-CAkey", self.path("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", self.path("server.ext"), "-out", self.server_certificate)

    def path(self, name):
        return os.path.join(self.folder, name)

    def trust_in(self, nssdb):
        """The authority trusted for web sites in the NSS database `nssdb`."""
        os.makedirs(nssdb, exist_ok=True)
        subprocess.run(["certutil", "-N", "-d", "sql:" + nssdb, "--empty-password"], check=True)
        subprocess.run(["certutil", "-A", "-d", "sql:" + nssdb, "-n", "Qomet test authority", "-t", "C,,",
                        "-i", self.certificate], check=True)

    def wrap(self, server):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.server_certificate, self.server_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)


def serve(files, reports, authority=None):
    """A server on a free port of 127.0.0.1 for the page's files and
    reports; https when an authority is given."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/command":
                try:
                    answer = reports.waiting_commands(self.path.split("who=")[-1]).get(timeout=5)
                except queue.Empty:
                    answer = {}
                body = json.dumps(answer).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if path not in files:
                self.send_error(404)
                return
            body = open(files[path], "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8" if path.endswith(".html")
                             else "application/javascript")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            reports.queue.put(json.loads(self.rfile.read(length)))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if authority:
        authority.wrap(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def make_card(prefix, work, env):
    """A virtual card with one key pair; its fingerprint and modulus."""
    folder = os.path.join(work, "card")
    os.makedirs(os.path.join(folder, "tokens"), mode=0o700)
    os.makedirs(os.path.join(folder, "state"), mode=0o700)
    conf = os.path.join(folder, "softhsm2.conf")
    with open(conf, "w") as out:
        out.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n" % folder)
    env.update(SOFTHSM2_CONF=conf, QOMET_PKCS11_STATE=os.path.join(folder, "state"))
    made = subprocess.run([os.path.join(prefix, "bin", "qomet-card"), "create", "--label", "Jan", "--key"],
                          env=dict(env, QOMET_CARD_PIN=PIN), stdout=subprocess.PIPE, universal_newlines=True,
                          check=True).stdout
    values = dict(line.split("=", 1) for line in made.splitlines() if "=" in line)
    return values["fingerprint"], int(values["modulus"], 16)


def verifies(modulus, data, signature_hex):
    """RSA PKCS#1 v1.5 with SHA-1 over data, by the card's public key."""
    digest_info = bytes.fromhex("3021300906052b0e03021a05000414") + hashlib.sha1(data).digest()
    size = (modulus.bit_length() + 7) // 8
    block = pow(int(signature_hex, 16), 65537, modulus).to_bytes(size, "big")
    return block == b"\x00\x01" + b"\xff" * (size - 3 - len(digest_info)) + b"\x00" + digest_info


def start_page(url):
    """The page of `url`'s origin that goes on to `url` once the extension has started."""
    parts = urlsplit(url)
    return "%s://%s/e2e.html?mode=start&next=%s" % (parts.scheme, parts.netloc, quote(url))


def launch(browser, prefix, work, url, env, authority=None, host=None):
    """The browser with a fresh profile, the extension loaded, the host
    registered (as the program `host` when given, in place of qomet-native;
    not at all when it is empty),
    the authority (if any) trusted, on its way to `url` once the extension
    has started."""
    url = start_page(url)
    extension = os.path.join(prefix, "share", "qomet", "extension")
    native = os.path.join(prefix, "bin", "qomet-native")
    if browser == "chromium":
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        profile = os.path.join(env["XDG_CONFIG_HOME"], "chromium")
        subprocess.run([native, "install", "--browser", "chromium", "--user"], env=env, check=True)
        manifests = os.path.join(env["XDG_CONFIG_HOME"], "chromium", "NativeMessagingHosts")
        if authority:
            authority.trust_in(os.path.join(env["HOME"], ".pki", "nssdb"))
        argv = ["chromium", "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-default-browser-check", "--user-data-dir=" + profile,
                "--load-extension=" + extension, url]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")
    else:
        subprocess.run([native, "install", "--browser", "firefox", "--user"], env=env, check=True)
        manifests = os.path.join(env["HOME"], ".mozilla", "native-messaging-hosts")
        profile = os.path.join(work, "firefox")
        os.makedirs(os.path.join(profile, "extensions"))
        if authority:
            authority.trust_in(profile)
        # The unsigned extension in the profile: ESR honours the preference.
        with zipfile.ZipFile(os.path.join(profile, "extensions", GECKO_ID + ".xpi"), "w") as xpi:
            for name in os.listdir(extension):
                xpi.write(os.path.join(extension, name), name)
        prefs = {"xpinstall.signatures.required": False, "extensions.autoDisableScopes": 0,
                 "extensions.enabledScopes": 15, "browser.shell.checkDefaultBrowser": False,
                 "browser.startup.homepage_override.mstone": "ignore", "browser.aboutwelcome.enabled": False,
                 "datareporting.policy.dataSubmissionEnabled": False, "app.update.enabled": False,
                 "toolkit.telemetry.reportingpolicy.firstRun": False}
        with open(os.path.join(profile, "user.js"), "w") as out:
            for name, value in prefs.items():
                out.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        argv = ["firefox-esr", "--no-remote", "--profile", profile, url]
    path = os.path.join(manifests, "org.qomet.native.json")
    if host == "":
        os.unlink(path)
    elif host:
        manifest = json.load(open(path))
        manifest["path"] = host
        with open(path, "w") as out:
            json.dump(manifest, out)
    log = open(os.path.join(work, browser + ".log"), "w")
    return subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)


def expect_presented(desktop, title):
    """The window of the card component opens in front, with the keyboard
    focus, belonging to the browser window that was active when the call came
    (WM_TRANSIENT_FOR) and centred on it."""
    window = desktop.wait_window(title)
    active = subprocess.run(["xdotool", "getactivewindow"], stdout=subprocess.PIPE,
                            universal_newlines=True).stdout.strip()
    expect(active == window.id, "the window %r is not the active one" % title)
    hint = subprocess.run(["xprop", "-id", window.id, "WM_TRANSIENT_FOR"], stdout=subprocess.PIPE,
                          universal_newlines=True).stdout
    owner_ids = [word for word in hint.split() if word.startswith("0x")]
    expect(len(owner_ids) == 1, "the window %r belongs to no window: %r" % (title, hint.strip()))
    owner = desktop.geometry(str(int(owner_ids[0], 16)))
    expect(owner.title != title, "the window %r belongs to itself" % title)
    middle_x, middle_y = window.x + window.width // 2, window.y + window.height // 2
    owner_x, owner_y = owner.x + owner.width // 2, owner.y + owner.height // 2
    # Centred as the toolkit and the window manager place it: within a few title bars.
    expect(abs(middle_x - owner_x) < 100 and abs(middle_y - owner_y) < 100,
           "the window %r is at %d,%d, not centred on %r at %d,%d %dx%d"
           % (title, window.x, window.y, owner.title, owner.x, owner.y, owner.width, owner.height))


def journey(args, reports, port, work, env, fingerprint, modulus, authority):
    fifo = os.path.join(work, "events")
    os.mkfifo(fifo)
    env["QOMET_EVENT_FIFO"] = fifo
    other = "https://localhost:%d/e2e.html?mode=refused" % port
    url = ("https://127.0.0.1:%d/e2e.html?mode=journey&key=jan&label=%s&fingerprint=%s&frame=%s"
           % (port, fingerprint, fingerprint, quote(other)))
    browser = launch(args[0], args[1], work, url, env, authority)
    desktop = Desktop(os.path.join(work, "shots"))
    customer = Customer(desktop, "en")
    try:
        expect(reports.wait("connected", 90)["backend"] == "extension", "the page chose another backend")
        expect(reports.wait("testComponent")["raw"] == "OK|1,3,0,65", "TestComponent answered otherwise")
        expect(reports.wait("setKey")["raw"] == "0", "SetKey answered otherwise")
        order = reports.wait("signing")["order"]
        expect_presented(desktop, customer.title("sign"))
        customer.sign(PIN, unfold=True, shot="sign")
        signed = reports.wait("sign")
        fields = signed.get("raw", "").split("|")
        expect(len(fields) == 3 and fields[0] == "0" and fields[1] == "jan", "Sign answered %s" % signed)
        expect(verifies(modulus, bytes.fromhex(order), fields[2]), "the order's signature does not verify")
        print("verdict: the order's signature verifies with the card's key", flush=True)
        reports.wait("login-start")
        expect_presented(desktop, customer.title("sign"))
        customer.login(PIN, shot="login")
        login = reports.wait("login")
        fields = login.get("raw", "").split("|")
        expect(len(fields) == 4 and fields[0] == "0", "Login answered %s" % login)
        expect(fields[1] == login["record"], "Login signed another record")
        expect(verifies(modulus, bytes.fromhex(fields[1]), fields[2]), "the login signature does not verify")
        print("verdict: the login signature verifies with the card's key", flush=True)
        reports.wait("ready")
        refused = reports.wait("refused")
        expect(refused.get("error") == "origin-not-allowed", "the other origin's frame got %s" % refused)
        print("verdict: the frame of %s was refused" % other.split("/e2e")[0], flush=True)
        text = "Zażółć 'gęślą' \"jaźń\" \\ \U0001F4B3"
        with open(fifo, "w") as out:
            out.write("last %s\n" % text)
        expect(reports.wait("event")["text"] == text, "the event arrived changed")
        desktop.screenshot("done")
    finally:
        browser.terminate()
        try:
            browser.wait(20)
        except subprocess.TimeoutExpired:
            browser.kill()


def bench(args, reports, port, work, env, count, authority):
    browser = launch(args[0], args[1], work, "https://127.0.0.1:%d/e2e.html?mode=bench&count=%d" % (port, count), env,
                     authority)
    try:
        result = reports.wait("bench", 600)
        print("%s: TestComponent page -> extension -> qomet-native -> page, %d round trips: median %.3f ms, "
              "90%% %.3f ms, min %.3f ms, max %.3f ms" % (args[0], result["count"], result["median"], result["p90"],
                                                            result["min"], result["max"]))
    finally:
        browser.terminate()
        browser.wait(20)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def world(prefix, shim, name):
    """A work folder, the test page served over https by its own authority, and the
    browser's environment: its own home, the page's origin allowed, the plug-in behind the shim."""
    work = tempfile.mkdtemp(prefix=name)
    reports = Reports()
    files = {"/e2e.html": os.path.join(HERE, "e2e.html"), "/e2e.js": os.path.join(HERE, "e2e.js"),
             "/qomet.js": os.path.join(prefix, "share", "qomet", "qomet.js")}
    authority = Authority(os.path.join(work, "authority"))
    port = serve(files, reports, authority)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(work, "data"),
               QOMET_ALLOWED_ORIGINS="https://127.0.0.1:%d" % port,
               QOMET_PLUGIN=shim, QOMET_SHIM_TARGET=os.path.join(prefix, "lib", "mozilla", "plugins", "libqomet.so"))
    return work, reports, authority, port, env


def main(args):
    if len(args) < 3 or args[0] not in ("chromium", "firefox"):
        print(__doc__, file=sys.stderr)
        return 2
    prefix, shim = os.path.abspath(args[1]), os.path.abspath(args[2])
    work, reports, authority, port, env = world(prefix, shim, "qomet-extension-")
    fingerprint, modulus = make_card(prefix, work, env)
    try:
        if "--bench" in args:
            bench(args, reports, port, work, env, int(args[args.index("--bench") + 1]), authority)
        else:
            journey(args, reports, port, work, env, fingerprint, modulus, authority)
    except Failure as failure:
        print("FAILED: %s (files in %s)" % (failure, work), flush=True)
        Desktop(work).screenshot("failure")
        return 1
    shots = os.environ.get("QOMET_EXTENSION_SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
        for name in os.listdir(os.path.join(work, "shots")):
            shutil.copy(os.path.join(work, "shots", name), os.path.join(shots, args[0] + "-" + name))
    shutil.rmtree(work, ignore_errors=True)
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
