#!/usr/bin/env bash
# Runs the qomet.js case page in qomet-browser (QtWebKit, with the installed
# plug-in) or in headless Chromium (no plug-in), and passes when the page's
# summary reports no failure.
#   run_in_browser.sh qomet-browser BROWSER   (inside with-xvfb.sh)
#   run_in_browser.sh chromium
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/static-server.sh"
work=$(mktemp -d)
start_static_server "$here/../.."
trap 'kill $STATIC_PID 2>/dev/null || true; rm -rf "$work"' EXIT
page="$STATIC_ORIGIN/tests/web/qomet_js_test.html"
# The browser's virtual card goes here, not into the user's folder.
export XDG_DATA_HOME="$work/data"

case "$1" in
  qomet-browser)
    timeout 100 "$2" "$page?plugin&close" 2>"$work/err" >/dev/null || true
    sed -n 's/^console: //p' "$work/err" >"$work/out"
    ;;
  chromium)
    timeout 100 chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=10000 \
      --user-data-dir="$work/profile" --dump-dom "$page" 2>/dev/null \
      | sed -n 's/^\(<pre id="log">\)\{0,1\}\(FAIL .*\|qomet-js-tests: .*\)$/\2/p' >"$work/out"
    ;;
  *) echo "usage: run_in_browser.sh qomet-browser BROWSER | chromium" >&2; exit 2 ;;
esac
cat "$work/out"
grep -Eq '^qomet-js-tests: [1-9][0-9]* passed, 0 failed$' "$work/out"
