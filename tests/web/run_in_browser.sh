#!/usr/bin/env bash
# Runs the qomet.js case page in qomet-browser (QtWebKit, with the installed
# plug-in) or in headless Chromium (no plug-in), and passes when the page's
# summary reports no failure.
#   run_in_browser.sh qomet-browser BROWSER   (inside with-xvfb.sh)
#   run_in_browser.sh chromium
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
page="$SITE/tests/web/qomet_js_test.html"

case "$1" in
  qomet-browser)
    timeout 100 "$2" "$page?plugin&close" 2>"$WORK/err" >/dev/null || true
    sed -n 's/^console: //p' "$WORK/err" >"$WORK/out"
    ;;
  chromium)
    timeout 100 chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=10000 \
      --user-data-dir="$WORK/profile" --dump-dom "$page" 2>/dev/null \
      | sed -n 's/^\(<pre id="log">\)\{0,1\}\(FAIL .*\|qomet-js-tests: .*\)$/\2/p' >"$WORK/out"
    ;;
  *) echo "usage: run_in_browser.sh qomet-browser BROWSER | chromium" >&2; exit 2 ;;
esac
cat "$WORK/out"
grep -Eq '^qomet-js-tests: [1-9][0-9]* passed, 0 failed$' "$WORK/out"
