#!/usr/bin/python3
"""QtWebKit page with the Qomet plug-in: QtWebKit hands the plug-in no
window, so the plug-in asks the engine for the browser window. The page
opens the on-screen keyboard; a user process checks that the keyboard
belongs to the browser's top-level window (WM_TRANSIENT_FOR) and, under a
window manager, is stacked above it (_NET_CLIENT_LIST_STACKING; the native
host's test clicks the browser too); then it presses the keyboard's Enter.
Usage: page_owner.py PLUGIN_DIR SHOT_DIR"""
import subprocess
import sys

import qomet_page

# The user: waits for the keyboard (a bounded wait), reads its owner and
# the stacking, presses Enter (client 314, 86) once the keyboard holds
# still (qomet-xwait, named by QOMET_XWAIT).
# $1 the browser's top-level window, $2 the screenshot folder.
USER = r"""
set -u
fail() { echo "user: $*" >&2; xdotool mousemove --window "$w" 314 86 click 1; exit 1; }
for i in $(seq 200); do
  w=$(xdotool search --onlyvisible --name '^Klawiatura$' | head -1)
  [ -n "$w" ] && break
  sleep 0.05
done
[ -n "$w" ] || { echo "user: no keyboard" >&2; exit 1; }
owner=$(xprop -id "$w" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')
[ "$((owner))" = "$(($1))" ] || fail "keyboard belongs to '$owner', not to the browser $1"
stacking() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*'; }
if [ -n "$(stacking)" ]; then
  order=$(stacking | while read id; do echo $((id)); done | tr '\n' ' ')
  b=$(echo "$order" | tr ' ' '\n' | grep -n "^$(($1))$" | cut -d: -f1)
  k=$(echo "$order" | tr ' ' '\n' | grep -n "^$w$" | cut -d: -f1)
  [ -n "$b" ] && [ -n "$k" ] && [ "$k" -gt "$b" ] || fail "keyboard not above the browser: $order"
fi
"$QOMET_XWAIT" settled "$w" || fail "the keyboard did not hold still"
import -window root "$2/webkit-keyboard-owned.png"
xdotool mousemove --window "$w" 314 86 click 1
"""

answer, user = qomet_page.call(
    sys.argv[1], "ShowKeyboard",
    lambda view: subprocess.Popen(["bash", "-c", USER, "user", str(int(view.winId())), sys.argv[2]]),
    size=(900, 700))
checked = user.wait() == 0 if user else False
print("ShowKeyboard answered: %r, the user's checks %s" % (answer, "held" if checked else "failed"))
sys.exit(0 if answer == "0|" and checked else 1)
