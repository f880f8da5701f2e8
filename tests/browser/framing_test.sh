#!/usr/bin/env bash
# Serves the tree and runs framing_test.py. Usage: framing_test.sh BROWSER (inside with-xvfb.sh --wm)
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
/usr/bin/python3 "$(dirname "$0")/framing_test.py" "$1" "$SITE"
