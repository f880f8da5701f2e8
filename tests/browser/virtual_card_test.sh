#!/usr/bin/env bash
# qomet-virtual-card: the first use makes one blank card in private folders,
# later uses keep it (also once it holds a key), attest exports the card's
# attestation key for a bank, reset makes a new blank card.
# Usage: virtual_card_test.sh PREFIX
set -euo pipefail
tool="$1/bin/qomet-virtual-card"
export XDG_DATA_HOME
XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
card="$XDG_DATA_HOME/qomet/card"

settings=$("$tool" env)
echo "$settings"
[ "$settings" = "SOFTHSM2_CONF=$card/softhsm2.conf
QOMET_PKCS11_STATE=$card/state" ]
[ "$("$tool" folder)" = "$card" ]
for dir in "$card" "$card/tokens" "$card/state"; do [ "$(stat -c %a "$dir")" = 700 ]; done
while IFS= read -r setting; do export "${setting?}"; done <<<"$settings"
"$1/bin/qomet-card" list | grep -q '^reader 1: blank inserted'

"$tool" attest "$XDG_DATA_HOME/bank/cards"
openssl pkey -pubin -in "$XDG_DATA_HOME/bank/cards/virtual-card-blank.pem" -noout

# The customer's card as it is after enrolment: kept by the next use.
"$1/bin/qomet-card" remove blank
"$tool" env >/dev/null
"$1/bin/qomet-card" list | grep -q '^reader 1: blank removed'

"$tool" reset
"$1/bin/qomet-card" list | grep -q '^reader 1: blank inserted'
[ "$(stat -c %a "$card")" = 700 ]
