#!/usr/bin/env bash
# Runs a command on a private Xvfb display. -displayfd lets the server pick a
# free display number itself, so tests can start displays in parallel.
#   with-xvfb.sh [--wm] COMMAND...
# --wm (or QOMET_WM=openbox) also runs a window manager on the display, as
# every customer's desktop has one; the command starts once it manages windows.
set -euo pipefail
# Sanitizer trees: the toolkits' own one-time allocations are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp:print_suppressions=0}"
wm="${QOMET_WM:-}"
if [ "${1:-}" = "--wm" ]; then wm=openbox; shift; fi
auth_dir=$(mktemp -d)
fifo="$auth_dir/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$auth_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && { kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; }
  kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$auth_dir"
}
trap cleanup EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
export GDK_BACKEND=x11
# The run's own settings folder: what the windows remember (the signing
# window's fold) neither comes from the user's settings nor stays in them.
export XDG_CONFIG_HOME="$auth_dir/config"
mkdir -m 700 "$XDG_CONFIG_HOME"
# A session bus is not needed; keep GTK from looking for accessibility services.
export NO_AT_BRIDGE=1
if [ -n "$wm" ]; then
  case "$wm" in
    openbox) openbox --sm-disable >"$auth_dir/wm.log" 2>&1 & wm_pid=$! ;;
    *) echo "with-xvfb.sh: unknown window manager '$wm'" >&2; exit 2 ;;
  esac
  # The manager announces itself on the root window once it runs.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { echo "with-xvfb.sh: $wm did not start" >&2; cat "$auth_dir/wm.log" >&2; exit 2; }
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
    || { echo "with-xvfb.sh: $wm did not take the display" >&2; exit 2; }
fi
"$@"
