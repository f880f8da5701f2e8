#!/usr/bin/env bash
# Runs a command on a private Xvfb display. -displayfd lets the server pick a
# free display number itself, so tests can start displays in parallel.
set -euo pipefail
# Sanitizer trees: the toolkits' own one-time allocations are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp:print_suppressions=0}"
auth_dir=$(mktemp -d)
fifo="$auth_dir/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$auth_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$auth_dir"; }
trap cleanup EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
export GDK_BACKEND=x11
# A session bus is not needed; keep GTK from looking for accessibility services.
export NO_AT_BRIDGE=1
"$@"
