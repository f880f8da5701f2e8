#!/usr/bin/env bash
# Serves the tree and runs browser_sign_test.py.
# Usage: browser_sign_test.sh BROWSER STACK SHOTS (inside with-xvfb.sh --wm)
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
/usr/bin/python3 "$(dirname "$0")/browser_sign_test.py" "$1" "$SITE" "$2" "$3"
