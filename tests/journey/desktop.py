"""The customer at the X display, from outside the browser: windows by title,
clicks at window coordinates, typing, screenshots. xdotool and ImageMagick in
child processes, so every input is real X input.

After each input the customer waits until the window's application has
handled it, and a window counts as shown once it holds still and its
application is up to date with it: qomet-xwait (tests/support, named by
QOMET_XWAIT) asks the window manager and the application in turn. Without
it (the tour of scripts/run.sh, built without the tests) the customer
pauses after each input and watches a window's geometry for half a second
instead."""
import os
import re
import subprocess
import time


class Failure(Exception):
    """Something the customer waited for did not happen."""


XWAIT = os.environ.get("QOMET_XWAIT")


def _run(*argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True).stdout


class Window:
    def __init__(self, wid, title, x, y, width, height):
        self.id, self.title = wid, title
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return "<window %s %r %dx%d>" % (self.id, self.title, self.width, self.height)


class Desktop:
    def __init__(self, shots=None):
        self.shots = shots
        # The process whose windows count (the browser's): a message box has
        # no title, and the window manager's frames have no process.
        self.owner = None
        if shots:
            os.makedirs(shots, exist_ok=True)

    @staticmethod
    def pause(seconds):
        time.sleep(seconds)

    def visible(self, pattern=None):
        """Ids of the visible windows whose title matches pattern; without
        one, every visible window of the owner (titled or not)."""
        if pattern is None and self.owner:
            return _run("xdotool", "search", "--onlyvisible", "--pid", str(self.owner)).split()
        ids = _run("xdotool", "search", "--onlyvisible", "--name", pattern or ".").split()
        return [i for i in ids if _run("xdotool", "getwindowname", i).strip()]

    def geometry(self, wid):
        out = _run("xdotool", "getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "WIDTH" not in values:
            raise Failure("window %s is gone" % wid)
        return Window(wid, _run("xdotool", "getwindowname", wid).rstrip("\n"),
                      int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def settled(self, wid):
        """The window once it holds still (see the module's text)."""
        if XWAIT:
            done = subprocess.run([XWAIT, "settled", wid], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  universal_newlines=True)
            if done.returncode != 0:
                raise Failure(done.stderr.strip() or "window %s did not hold still" % wid)
            return self.geometry(wid)
        last, same = self.geometry(wid), 0
        while same < 5:
            self.pause(0.1)
            now = self.geometry(wid)
            same = same + 1 if (now.x, now.y, now.width, now.height) == (last.x, last.y, last.width, last.height) else 0
            last = now
        return last

    def answered(self, wid=None, pause=0.25):
        """Until the application of the window (without one: of the window
        with the focus) has handled the input sent to it."""
        if XWAIT:
            subprocess.run([XWAIT, "answered", wid] if wid else [XWAIT, "answered-focus"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            self.pause(pause)

    def wait_window(self, title, timeout=20, exclude=()):
        """The visible window titled exactly `title` (not one of `exclude`)."""
        pattern = "^" + re.escape(title) + "$"
        end = time.time() + timeout
        while time.time() < end:
            ids = [i for i in self.visible(pattern) if i not in exclude]
            if ids:
                return self.settled(ids[-1])
            self.pause(0.05)
        raise Failure('no window titled "%s" appeared (visible: %s)' % (title, self.titles()))

    def wait_new_window(self, known, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            for wid in self.visible():
                if wid not in known:
                    return self.settled(wid)
            self.pause(0.05)
        raise Failure("no new window appeared")

    def wait_closed(self, window, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if window.id not in self.visible():
                return
            self.pause(0.05)
        raise Failure('window "%s" stayed open' % window.title)

    def titles(self):
        return [_run("xdotool", "getwindowname", i).strip() for i in self.visible()]

    def is_shown(self, title):
        return bool(self.visible("^" + re.escape(title) + "$"))

    def click(self, window, x, y):
        # The pointer arrives first, as a hand's does: a widget that has not
        # seen it come may not take the press as its own.
        self.move(window, x, y)
        _run("xdotool", "click", "1")
        self.answered(window.id)

    def move(self, window, x, y):
        _run("xdotool", "mousemove", "--window", window.id, str(x), str(y))
        self.answered(window.id, pause=0.1)

    def type(self, text, delay=0):
        """Types text; `delay` ms between keys where the receiver needs it
        (xdotool remapping a key for a letter outside the keymap, the
        browser's address bar)."""
        remapped = any(ord(c) > 127 for c in text)
        if remapped:
            # xdotool gives a spare key each letter outside the keymap and
            # takes it back afterwards; the application reads each new keymap
            # in its own time, and no event tells when it has: the keys wait.
            delay = max(delay, 100)
        _run("xdotool", "type", "--delay", str(delay), "--", text)
        self.answered(pause=0.2)
        if remapped:
            # As long as the input that followed such a text had before.
            self.pause(0.6)

    def key(self, *keysyms):
        _run("xdotool", "key", *keysyms)
        self.answered(pause=0.2)

    def screenshot(self, name):
        if not self.shots:
            return None
        path = os.path.join(self.shots, name + ".png")
        subprocess.run(["import", "-window", "root", path], stderr=subprocess.DEVNULL)
        return path
