#!/usr/bin/env bash
# The demo's virtual card: SoftHSM2 behind our PKCS#11 module, kept in
# ${XDG_DATA_HOME:-~/.local/share}/qomet/card (its SoftHSM2 configuration,
# token folder and module state). The first use makes a blank card, as a new
# customer's card arrives; later uses keep it.
#
#   qomet-virtual-card env          make the card if needed; print its settings (NAME=value)
#   qomet-virtual-card attest DIR   write the cards' attestation keys into DIR (a bank's cards/)
#   qomet-virtual-card reset        throw the card away and make a new blank one
#   qomet-virtual-card folder       print the card folder
set -euo pipefail

bin_dir=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
card_tool="$bin_dir/qomet-card"
folder="${XDG_DATA_HOME:-$HOME/.local/share}/qomet/card"
conf="$folder/softhsm2.conf"
state="$folder/state"

export SOFTHSM2_CONF="$conf"
export QOMET_PKCS11_STATE="$state"

make_card() {
  # Private from the start: the token folder and the state hold the card's secrets.
  (umask 077 && mkdir -p "$folder/tokens" "$state")
  chmod 0700 "$folder" "$folder/tokens" "$state"
  cat >"$conf.new" <<CONF
directories.tokendir = $folder/tokens
objectstore.backend = file
log.level = ERROR
CONF
  "$card_tool" blank >/dev/null
  # The configuration last: it marks a finished card.
  mv "$conf.new" "$conf"
}

ensure_card() {
  mkdir -p "$(dirname "$folder")"
  # Two programs starting at once make one card.
  exec 9>"$(dirname "$folder")/card.lock"
  flock 9
  [ -f "$conf" ] || make_card
  exec 9>&-
}

serials() {
  "$card_tool" list | sed -n 's/^reader [0-9]*: \([A-Za-z0-9]*\) .*/\1/p'
}

case "${1:-}" in
  env)
    ensure_card
    echo "SOFTHSM2_CONF=$conf"
    echo "QOMET_PKCS11_STATE=$state"
    ;;
  attest)
    [ -n "${2:-}" ] || { echo "usage: qomet-virtual-card attest DIR" >&2; exit 2; }
    ensure_card
    mkdir -p "$2"
    rm -f "$2"/virtual-card-*.pem
    for serial in $(serials); do
      "$card_tool" attest "$serial" >"$2/virtual-card-$serial.pem"
    done
    ;;
  reset)
    rm -rf "$folder"
    ensure_card
    ;;
  folder)
    echo "$folder"
    ;;
  *)
    sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
    ;;
esac
