#!/usr/bin/python3
"""QtWebKit page with the Qomet plug-in: the page opens the on-screen keyboard
(a modal window of the plug-in's toolkit, inside the browser's process); a
user clicks "a", "1" and Enter with the real mouse (xdotool); the page gets
"0|a1". Usage: page_dialog.py PLUGIN_DIR"""
import subprocess
import sys

import qomet_page

# Client positions of the keyboard's keys "a", "1" and Enter.
CLICKS = [(61, 86), (39, 42), (314, 86)]


# The user is a process of its own: while the window is open the page's
# script (and with it this interpreter) waits inside the plug-in. It clicks
# once the keyboard holds still, each click once the one before is handled
# (qomet-xwait, named by QOMET_XWAIT).
USER = """
set -u
for i in $(seq 200); do
  w=$(xdotool search --onlyvisible --name '^Klawiatura$' | head -1)
  [ -n "$w" ] && break
  sleep 0.05
done
[ -n "$w" ] || exit 1
"$QOMET_XWAIT" settled $w || exit 1
""" + "".join("xdotool mousemove --window $w %d %d click 1; \"$QOMET_XWAIT\" answered $w\n" % c for c in CLICKS)

answer, _ = qomet_page.call(sys.argv[1], "ShowKeyboard", lambda view: subprocess.Popen(["bash", "-c", USER]))
print("ShowKeyboard answered: %r" % (answer,))
sys.exit(0 if answer == "0|a1" else 1)
