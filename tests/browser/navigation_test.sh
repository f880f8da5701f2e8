#!/usr/bin/env bash
# Serves the tree and runs navigation_test.py. Usage: navigation_test.sh BROWSER (inside with-xvfb.sh --wm)
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
/usr/bin/python3 "$(dirname "$0")/navigation_test.py" "$1" "$SITE"
