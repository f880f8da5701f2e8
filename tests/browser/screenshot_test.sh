#!/usr/bin/env bash
# qomet-browser --screenshot: the page loads with the plug-in that lies
# beside the browser (nothing set by the caller), says so on the console, and
# the picture shows the window. Usage: screenshot_test.sh BROWSER (inside with-xvfb.sh)
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
unset QTWEBKIT_PLUGIN_PATH SOFTHSM2_CONF QOMET_PKCS11_CONF QOMET_PKCS11_STATE
timeout 100 "$1" --screenshot "$WORK/shot.png" "$SITE/tests/browser/screenshot_page.html" 2>"$WORK/err" >/dev/null
grep '^console: ' "$WORK/err"
grep -qx 'console: version 1,3,0,65' "$WORK/err"
size=$(identify -format '%wx%h' "$WORK/shot.png")
echo "screenshot $size"
[ "$size" = 1024x768 ]
# The first run made the blank virtual card, private to its owner.
[ "$(stat -c %a "$XDG_DATA_HOME/qomet/card")" = 700 ]
[ "$(stat -c %a "$XDG_DATA_HOME/qomet/card/state")" = 700 ]
# A bad command line is refused with the usage.
if "$1" --nonsense 2>"$WORK/err"; then exit 1; fi
grep -q '^usage: qomet-browser' "$WORK/err"
