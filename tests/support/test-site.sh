# Sourced by test scripts that open pages of this tree in a browser: serves
# the tree over HTTP on 127.0.0.1 (a free port), so that pages have an origin
# of their own, allows that origin to use the plug-in, and gives the test a
# scratch folder that also holds the browser's data (its virtual card).
#   start_test_site   sets SITE (the tree's URL) and WORK; both end with the shell
start_test_site() {
  local root log port=""
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  WORK=$(mktemp -d)
  log="$WORK/server.log"
  # The file exists before the server's shell opens it, so the first look finds it.
  : >"$log"
  /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$root" >"$log" 2>/dev/null &
  local server=$!
  trap "kill $server 2>/dev/null || true; rm -rf '$WORK'" EXIT
  for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$log" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "test-site: the server did not start" >&2; return 1; }
  SITE="http://127.0.0.1:$port"
  export QOMET_ALLOWED_ORIGINS="$SITE"
  export XDG_DATA_HOME="$WORK/data"
}
