#!/usr/bin/env bash
# Sets up and runs every test: installs the Debian packages, builds a Release
# tree and an AddressSanitizer/UBSan tree, and runs each tree's tests; builds
# our own packages and tries them on a clean Debian root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" -DQOMET_BUILD_TESTS=ON
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

run_tree build/release -DCMAKE_BUILD_TYPE=Release
run_tree build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOMET_SANITIZE=ON

# The Debian packages (lintian included), then installed on a Debian root
# of their own and used in Chromium and Firefox ESR as a customer would.
bash scripts/package.sh
status=0
bash tests/package/clean-root.sh out/packages || status=$?
[ "$status" = 0 ] || [ "$status" = 77 ] || exit "$status"

# The fuzz targets, a short bounded run each (scripts/fuzz.sh --runs N for longer).
bash scripts/fuzz.sh --time 15
