# Sourced by test scripts: serves a folder over HTTP on 127.0.0.1 (a free
# port) so that pages have an origin of their own, and allows that origin to
# use the plug-in.
#   start_static_server DIR    sets STATIC_ORIGIN; the server ends with the shell
start_static_server() {
  local log
  log=$(mktemp)
  /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$log" 2>/dev/null &
  STATIC_PID=$!
  trap 'kill $STATIC_PID 2>/dev/null || true' EXIT
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$log" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  rm -f "$log"
  [ -n "$port" ] || { echo "static-server: no port" >&2; return 1; }
  STATIC_ORIGIN="http://127.0.0.1:$port"
  export QOMET_ALLOWED_ORIGINS="$STATIC_ORIGIN"
}
