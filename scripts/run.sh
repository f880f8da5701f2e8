#!/usr/bin/env bash
# Sets up and runs the demo: installs the Debian packages, builds, installs
# into ./out, makes the virtual card on the first run, starts the demo bank
# and opens it in qomet-browser.
#   bash scripts/run.sh          the demo bank in a browser window on this display
#   bash scripts/run.sh --tour   the whole journey by itself on a private display,
#                                each step printed, screenshots in out/tour/
#   bash scripts/run.sh --browser chromium|firefox
#                                the demo bank in that browser, through the extension
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="$root/out"
port=8765
origin="http://127.0.0.1:$port"

mode=demo
case "${1:-}" in
  "") ;;
  --tour) mode=tour ;;
  --browser)
    mode=browser
    browser="${2:-}"
    case "$browser" in chromium|firefox) ;; *) sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;; esac
    ;;
  *) sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

if [ "$mode" != tour ] && [ -z "${DISPLAY:-}" ]; then
  cat <<EOF
run.sh: there is no display (DISPLAY is not set), so no browser window can open here.
        Run the whole journey by itself on a private display instead:

            bash scripts/run.sh --tour

        It enrols a blank virtual card, signs a transfer, logs in, changes the PIN and
        renews the key, printing each step and the bank's verdicts; screenshots in out/tour/.
EOF
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DQOMET_BUILD_TESTS=OFF
cmake --build build/run -j "$(nproc)"
cmake --install build/run --prefix "$out"

if [ "$mode" = tour ]; then
  rm -rf "$out/tour"
  exec tests/support/with-xvfb.sh --wm /usr/bin/python3 tests/journey/journeys.py --tour \
    --prefix "$out" --out "$out/tour"
fi

# The customer's virtual card (made blank on the first run, kept afterwards)
# and the bank's data beside it; the bank trusts the card's attestation key.
while IFS= read -r setting; do export "${setting?}"; done < <("$out/bin/qomet-virtual-card" env)
card=$("$out/bin/qomet-virtual-card" folder)
data="$(dirname "$card")/bank"
"$out/bin/qomet-virtual-card" attest "$data/cards"
# Only the demo bank's pages may use the plug-in.
export QOMET_ALLOWED_ORIGINS="$origin"

bank_log="$data/bank.log"
"$out/bin/qomet-bank" --port "$port" --data "$data" >"$bank_log" 2>&1 &
bank_pid=$!
trap 'kill "$bank_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$bank_log" && break
  kill -0 "$bank_pid" 2>/dev/null || { echo "run.sh: the demo bank did not start:" >&2; cat "$bank_log" >&2; exit 1; }
  sleep 0.1
done

cat <<EOF

The demo bank runs at $origin/ (data: $data, log: $bank_log).
Your virtual card: $card (blank until you enrol; "qomet-virtual-card reset" makes a new blank one).

What to click first (the page speaks Polish; "English" or "Deutsch" at the top switch it,
and the card's windows with it):
  1. "Utwórz klucz i certyfikat" (Make key and certificate): the blank card asks for its
     first PIN (type it twice, 4 to 16 characters), then for that PIN again twice: the card
     makes the key, the bank checks it and issues the certificate, the card stores it.
  2. "Podpisz przelew" (Sign transfer): the signing window opens folded; the arrow at its
     top right unfolds the order, so that you can check every row before you type the PIN
     and press "Podpisz". The bank shows its verdict, "ZWERYFIKOWANO" (verified), and the
     order as it read it.
  3. Then: "Zaloguj" (log in), "Zmień PIN" (change the PIN), "Odnów klucz" (renew the key),
     a batch of transfers, and your records at the bottom.
  4. The same card in another browser or profile: type your customer number under
     "Karta ma już klucz tego banku" and press "Zaloguj się kartą" (sign in with the card)
     instead of making a second key.
Close the browser window to stop the bank.

EOF
if [ "$mode" = browser ]; then
  # Chromium or Firefox with the extension, reaching the card through qomet-native.
  bash scripts/browser-demo.sh "$browser" "$origin/"
  exit
fi
"$out/bin/qomet-browser" "$origin/"
