#!/usr/bin/env bash
# The demo bank in Chromium or Firefox, through the Qomet extension and
# qomet-native, from the installation in ./out (scripts/run.sh builds it):
#   bash scripts/browser-demo.sh chromium|firefox
# The browser runs in a profile of its own under out/profile/<browser>, with
# the extension loaded and the native host registered there; the card is the
# demo's virtual card, which the bank trusts.
set -euo pipefail
cd "$(dirname "$0")/.."
browser="${1:-}"
case "$browser" in
  chromium|firefox) ;;
  *) echo "usage: bash scripts/run.sh --browser chromium|firefox" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the browser needs one. Run this from a desktop session." >&2
  exit 1
fi
out="$PWD/out"
port=8765
profile="$out/profile/$browser"
data="$out/bank"
mkdir -p "$profile" "$data/cards"

# The bank trusts the virtual card's attestation key (the card is made on first use).
"$out/bin/qomet-virtual-card" attest "$data/cards" >/dev/null
"$out/bin/qomet-bank" --port "$port" --data "$data" >"$out/bank.log" 2>&1 &
bank=$!
trap 'kill $bank 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$out/bank.log" && break
  kill -0 "$bank" 2>/dev/null || { cat "$out/bank.log" >&2; exit 1; }
  sleep 0.1
done
url="http://127.0.0.1:$port/"
extension="$out/share/qomet/extension"

case "$browser" in
  chromium)
    # Chromium reads the host manifests of a profile from its own folder.
    export XDG_CONFIG_HOME="$profile"
    "$out/bin/qomet-native" install --browser chromium --user
    sandbox=()
    [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
    echo "Opening $url in Chromium (profile $profile/chromium)"
    chromium "${sandbox[@]}" --no-first-run --no-default-browser-check --disable-features=Translate --user-data-dir="$profile/chromium" \
      --load-extension="$extension" "$url"
    ;;
  firefox)
    # Firefox reads host manifests under ~/.mozilla: this demo's home is its profile folder.
    export HOME="$profile/home"
    mkdir -p "$HOME" "$profile/firefox/extensions"
    "$out/bin/qomet-native" install --browser firefox --user
    # The unpacked extension as this profile's own add-on (ESR allows unsigned ones).
    rm -f "$profile/firefox/extensions/extension@qomet.org.xpi"
    (cd "$extension" && python3 -m zipfile -c "$profile/firefox/extensions/extension@qomet.org.xpi" ./*)
    cat >"$profile/firefox/user.js" <<'PREFS'
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.enabledScopes", 15);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.firstRunURL", "");
user_pref("browser.aboutwelcome.enabled", false);
PREFS
    echo "Opening $url in Firefox (profile $profile/firefox)"
    firefox-esr --no-remote --profile "$profile/firefox" "$url"
    ;;
esac
