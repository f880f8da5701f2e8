"""qomet-browser as the customer uses it: started as a program, its page
clicked and typed into with real X input. What the page shows is read back by
typing javascript: addresses into the address bar (as a bookmarklet runs);
their results come back on the browser's console (stderr)."""
import json
import os
import subprocess
import threading
import time

from desktop import Failure

TOOLBAR_ADDRESS = (400, 19)  # the address bar, in window coordinates


class Browser:
    def __init__(self, desktop, program, url, env, log=None):
        self.desktop = desktop
        self.lines = []
        self.log = log
        self._cond = threading.Condition()
        self._serial = 0
        self._offset = None
        self.process = subprocess.Popen([program, url], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, universal_newlines=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()
        desktop.owner = self.process.pid
        self.window = self._wait_window()

    def _wait_window(self):
        end = time.time() + 30
        while time.time() < end:
            ids = self.desktop.visible("Qomet browser$")
            if ids:
                return self.desktop.settled(ids[-1])
            time.sleep(0.1)
        raise Failure("qomet-browser did not open its window")

    def _read(self):
        for line in self.process.stderr:
            line = line.rstrip("\n")
            if self.log:
                self.log.write(line + "\n")
                self.log.flush()
            with self._cond:
                self.lines.append(line)
                self._cond.notify_all()

    def console(self):
        return [l[len("console: "):] for l in self.lines if l.startswith("console: ")]

    def wait_console(self, predicate, timeout=20):
        end = time.time() + timeout
        with self._cond:
            while True:
                for line in self.console():
                    if predicate(line):
                        return line
                left = end - time.time()
                if left <= 0:
                    raise Failure("the console did not show what was awaited")
                self._cond.wait(left)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    # ----- the page, through the address bar -----

    def run(self, script, timeout=20):
        """Runs script (an expression) in the page; its value, through JSON.
        The page must be idle (no dialog of the plug-in open)."""
        self._serial += 1
        tag = "@@%d@@ " % self._serial
        code = ("javascript:console.log('%s' + JSON.stringify((function () { return %s; })()))"
                % (tag, script)).replace("%", "%25")
        window = self.desktop.geometry(self.window.id)
        self.desktop.click(window, *TOOLBAR_ADDRESS)
        self.desktop.key("ctrl+a")
        self.desktop.type(code, delay=4)
        self.desktop.key("Return")
        line = self.wait_console(lambda l: l.startswith(tag), timeout)
        value = line[len(tag):]
        return json.loads(value) if value not in ("", "undefined") else None

    def _page_offset(self):
        """Where the page's (0, 0) lies in the window: the page fills the
        window below the tool bar."""
        if self._offset is None:
            inner_height = self.run("window.innerHeight")
            window = self.desktop.geometry(self.window.id)
            self._offset = (0, window.height - inner_height)
        return self._offset

    def rect(self, selector):
        found = self.run("(function (e) { if (!e) return null; e.scrollIntoView(false); var r = e.getBoundingClientRect();"
                         " return [r.left, r.top, r.width, r.height]; })(document.querySelector(%s))"
                         % json.dumps(selector))
        if not found:
            raise Failure("the page has no %s" % selector)
        return found

    def click(self, selector):
        """A real click in the middle of the element."""
        left, top, width, height = self.rect(selector)
        dx, dy = self._page_offset()
        window = self.desktop.geometry(self.window.id)
        self.desktop.click(window, int(dx + left + width / 2), int(dy + top + height / 2))

    def fill(self, selector, text):
        """Clicks into the field, clears it and types the text. xdotool types a
        letter outside the keymap by remapping a key; on a busy machine the first
        press can come before the new mapping, so the field is checked and typed
        again."""
        for _ in range(3):
            self.click(selector)
            self.desktop.key("ctrl+a")
            self.desktop.key("BackSpace")
            self.desktop.type(text, delay=30)
            if self.value(selector) == text:
                return
        raise Failure("%s does not take %r: it holds %r" % (selector, text, self.value(selector)))

    def text(self, selector):
        return self.run("(function (e) { return e ? e.textContent : null; })(document.querySelector(%s))"
                        % json.dumps(selector))

    def value(self, selector):
        return self.run("(function (e) { return e ? e.value : null; })(document.querySelector(%s))"
                        % json.dumps(selector))

    def wait_text(self, selector, predicate, timeout=30):
        end = time.time() + timeout
        last = None
        while time.time() < end:
            last = self.text(selector)
            if last is not None and predicate(last):
                return last
            time.sleep(0.3)
        raise Failure("%s shows %r" % (selector, last))

    def url(self):
        return self.run("location.href")

    def open(self, url):
        window = self.desktop.geometry(self.window.id)
        self.desktop.click(window, *TOOLBAR_ADDRESS)
        self.desktop.key("ctrl+a")
        self.desktop.type(url, delay=4)
        self.desktop.key("Return")


def environment(extra):
    env = dict(os.environ)
    env.update(extra)
    return env
