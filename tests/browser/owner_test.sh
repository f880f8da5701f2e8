#!/usr/bin/env bash
# Serves the tree and runs owner_test.py. Usage: owner_test.sh BROWSER SHOTS (inside with-xvfb.sh [--wm])
set -euo pipefail
. "$(dirname "$0")/../support/test-site.sh"
start_test_site
/usr/bin/python3 "$(dirname "$0")/owner_test.py" "$1" "$SITE" "$2"
