#!/usr/bin/env bash
# Opens URL in Chromium or Firefox with the Qomet extension loaded and
# qomet-native registered, in a profile of its own under out/profile/<browser>,
# from the installation in ./out. scripts/run.sh --browser starts the demo
# bank and the virtual card first, then this.
#   bash scripts/browser-demo.sh chromium|firefox URL
set -euo pipefail
cd "$(dirname "$0")/.."
browser="${1:-}"
url="${2:-}"
case "$browser" in
  chromium|firefox) ;;
  *) echo "usage: bash scripts/run.sh --browser chromium|firefox" >&2; exit 2 ;;
esac
out="$PWD/out"
profile="$out/profile/$browser"
extension="$out/share/qomet/extension"
mkdir -p "$profile"

case "$browser" in
  chromium)
    # Chromium reads the host manifests of a profile from its own folder.
    export XDG_CONFIG_HOME="$profile"
    "$out/bin/qomet-native" install --browser chromium --user
    sandbox=()
    [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
    echo "Opening $url in Chromium (profile $profile/chromium)"
    chromium "${sandbox[@]}" --no-first-run --no-default-browser-check --disable-features=Translate \
      --user-data-dir="$profile/chromium" --load-extension="$extension" "$url"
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
