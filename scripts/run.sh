#!/usr/bin/env bash
# Sets up and runs Qomet: installs the Debian packages, builds, installs into
# ./out and loads the installed plug-in in the NPAPI host, printing the answers
# of a few script methods. With --browser chromium|firefox it opens the demo
# bank in that browser through the extension instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DQOMET_BUILD_TESTS=OFF
cmake --build build/run -j "$(nproc)"
cmake --install build/run --prefix "$PWD/out"
# --browser chromium|firefox: the demo bank in that browser, reaching the
# card through the Qomet extension and qomet-native, in a profile of its own.
if [ "${1:-}" = "--browser" ]; then
  exec bash scripts/browser-demo.sh "${2:-}"
fi
# qomet-host plays a page of https://bank.example.
QOMET_ALLOWED_ORIGINS=https://bank.example exec tests/support/with-xvfb.sh "$PWD/out/bin/qomet-host" "$PWD/out/lib/mozilla/plugins/libqomet.so"
