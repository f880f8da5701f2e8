#!/usr/bin/env bash
# qomet-browser --screenshot: the page loads with the plug-in that lies
# beside the browser (nothing set by the caller), says so on the console, and
# the picture shows the window. Usage: screenshot_test.sh BROWSER (inside with-xvfb.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/static-server.sh"
work=$(mktemp -d)
start_static_server "$here/../.."
trap 'kill $STATIC_PID 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
unset QTWEBKIT_PLUGIN_PATH SOFTHSM2_CONF QOMET_PKCS11_CONF QOMET_PKCS11_STATE
timeout 100 "$1" --screenshot "$work/shot.png" "$STATIC_ORIGIN/tests/browser/screenshot_page.html" 2>"$work/err" >/dev/null
grep '^console: ' "$work/err"
grep -qx 'console: version 1,3,0,65' "$work/err"
size=$(identify -format '%wx%h' "$work/shot.png")
echo "screenshot $size"
[ "$size" = 1024x768 ]
# The first run made the blank virtual card, private to its owner.
[ "$(stat -c %a "$XDG_DATA_HOME/qomet/card")" = 700 ]
[ "$(stat -c %a "$XDG_DATA_HOME/qomet/card/state")" = 700 ]
# A bad command line is refused with the usage.
if "$1" --nonsense 2>"$work/err"; then exit 1; fi
grep -q '^usage: qomet-browser' "$work/err"
