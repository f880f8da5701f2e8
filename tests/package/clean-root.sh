#!/usr/bin/env bash
# The packages as a customer meets them: installed with apt on a Debian root
# of their own (mmdebstrap, from Debian's packages: the base system, the
# browsers and an X server), then the demo bank's signing journey in Chromium
# and in Firefox ESR, each started by its own command with no options in a new
# home, through the extension and the host as the packages put them; the
# integration guide's commands; an upgrade; then purge, and nothing of ours
# is left.
#   bash tests/package/clean-root.sh PACKAGES_DIR
#   bash tests/package/clean-root.sh --base     only the base root (test.sh makes it while the trees build)
# The base root is kept as a tarball in build/clean-root/ (a week at most,
# one for the packages it holds and the sources it came from).
# Exits 77 (skipped) with the reason when this machine cannot make such a root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
base_only=
if [ "${1:-}" = --base ]; then
  base_only=1
else
  packages=$(cd "${1:?usage: clean-root.sh PACKAGES_DIR | --base}" && pwd)
fi
cache="$repo/build/clean-root"
include=chromium,firefox-esr,xvfb,xauth,x11-utils,openbox,xdotool,imagemagick,python3,fonts-dejavu-core,ca-certificates,opensc
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
base="$cache/bookworm-$(cat - "$sources" <<<"$include" | sha1sum | cut -c1-12).tar"

skip() { echo "clean-root: SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "making a Debian root needs root (mmdebstrap, mount namespaces)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/install-deps.sh installs it)"
unshare --mount --pid --net --fork true 2>/dev/null || skip "this machine cannot make mount, pid and network namespaces"

mkdir -p "$cache"
# A base of other packages, or older than a week, is made anew.
find "$cache" -maxdepth 1 -name 'bookworm-*.tar' \( -mtime +7 -o ! -name "$(basename "$base")" \) -delete
if [ ! -f "$base" ]; then
  echo "clean-root: making the base root $base"
  mmdebstrap --quiet --format=tar --variant=apt --include="$include" bookworm "$base.part" "$sources"
  mv "$base.part" "$base"
fi
[ -z "$base_only" ] || exit 0

root=$(mktemp -d "$cache/root.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar -C "$root" -xf "$base"
useradd -R "$root" -m -s /bin/bash customer

# Runs a command in the root as its mount namespace's root: not a chroot,
# whose processes may not make user namespaces, which Chromium's sandbox
# needs. --net gives it a network of its own, a loopback only.
inside() {
  local net=()
  [ "$1" = --net ] && { net=(--net); shift; }
  unshare --mount --pid --fork --propagation private "${net[@]}" bash -c '
    set -e
    r=$1; shift
    [ -z "$NET" ] || ip link set lo up
    mount --bind "$r" "$r"
    mount -t proc proc "$r/proc"
    mount -t sysfs sys "$r/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
    for d in null zero full random urandom tty; do mount --bind "/dev/$d" "$r/dev/$d"; done
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$r/dev/pts"
    mkdir -p "$r/.host"
    mount --bind "$QOMET_SHARE" "$r/.host"
    cd "$r" && mkdir -p .old && pivot_root . .old && umount -l /.old && rmdir /.old
    cd /
    exec "$@"' _ "$root" "$@"
}
export NET="" QOMET_SHARE="$cache/share"
rm -rf "$QOMET_SHARE"
mkdir -p "$QOMET_SHARE/tests" "$QOMET_SHARE/packages" "$QOMET_SHARE/shots"
cp -r "$repo/tests/extension" "$repo/tests/journey" "$repo/tests/support" "$repo/tests/docs" "$QOMET_SHARE/tests/"
cp -r "$repo/docs" "$QOMET_SHARE/docs"
cp "$packages"/qomet_*.deb "$packages"/qomet-demo_*.deb "$QOMET_SHARE/packages/"
chmod -R a+rwX "$QOMET_SHARE"

# What the root holds, but for what changes by itself: apt's and dpkg's
# books, logs and caches, and the customers' homes (their cards are theirs).
snapshot() {
  {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./home -o -path ./.host -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt \
        -o -path ./var/lib/dpkg \) -prune -o -print)
    ls "$root/var/lib/dpkg/info" | sed 's|^|./var/lib/dpkg/info/|'
  } | LC_ALL=C sort
}
apt_get() {
  inside env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@"
}
as_customer() {
  NET=1 inside --net runuser -u customer -- env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/customer "$@"
}
failed=0
fail() { echo "clean-root: FAILED: $*"; failed=1; }
# The packages as the root sees them.
debs=$(cd "$QOMET_SHARE" && printf '/.host/%s ' packages/qomet_*.deb packages/qomet-demo_*.deb)

# The first install brings the dependencies from Debian; purging our
# packages then gives the root as a customer's with them, and must not take
# anything that was there before.
snapshot >"$cache/pristine.txt"
echo "clean-root: apt install qomet qomet-demo"
apt_get update >/dev/null
apt_get install -y $debs 2>&1 | tail -n 1
apt_get purge -y qomet qomet-demo >/dev/null
snapshot >"$cache/before.txt"
LC_ALL=C comm -23 "$cache/pristine.txt" "$cache/before.txt" >"$cache/taken.txt"
[ ! -s "$cache/taken.txt" ] || fail "installing and purging took these away: $(tr '\n' ' ' <"$cache/taken.txt")"

# Then as the integration guide has it: the install, the allowed origins.
echo "clean-root: the integration guide's commands as root"
inside env DEBIAN_FRONTEND=noninteractive bash -c 'cd /.host/packages &&
  python3 /.host/tests/docs/guide.py /.host/docs/integration.md --as root' || fail "the guide's commands as root"
echo "clean-root: qomet-native doctor"
as_customer qomet-native doctor >"$cache/doctor.txt" || fail "qomet-native doctor found a problem"
cat "$cache/doctor.txt"
for want in "the extension is installed for every profile: /usr/share/chromium/extensions/qomet" \
            "the extension is installed for every profile: /usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/extension@qomet.org" \
            "host manifest /etc/chromium/native-messaging-hosts/org.qomet.native.json" \
            "host manifest /etc/opt/chrome/native-messaging-hosts/org.qomet.native.json" \
            "host manifest /usr/lib/mozilla/native-messaging-hosts/org.qomet.native.json"; do
  grep -qF "[ok] $want" "$cache/doctor.txt" || fail "the doctor did not say: $want"
done

for browser in chromium firefox; do
  echo "clean-root: the signing journey in $browser"
  if as_customer QOMET_EXTENSION_SHOTS=/.host/shots bash /.host/tests/support/with-xvfb.sh --wm \
       python3 /.host/tests/extension/bank_e2e.py "$browser" --installed; then
    echo "clean-root: $browser passed"
  else
    fail "the journey in $browser"
  fi
done

echo "clean-root: the integration guide's commands as a user"
as_customer python3 /.host/tests/docs/guide.py /.host/docs/integration.md --as user || fail "the guide's commands"

# An upgrade keeps the customer's card and the settings the administrator changed.
echo "clean-root: upgrade"
as_customer qomet-virtual-card env >/dev/null
card_sum() { (cd "$root/home/customer/.local/share/qomet/card" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
card_before=$(card_sum)
echo "allowed_origins = https://bank.example" >"$root/etc/qomet/qomet.conf"
rm -rf "$cache/upgrade" && mkdir -p "$cache/upgrade" "$QOMET_SHARE/upgrade"
for deb in "$QOMET_SHARE"/packages/qomet_*.deb "$QOMET_SHARE"/packages/qomet-demo_*.deb; do
  dpkg-deb -R "$deb" "$cache/upgrade/tree"
  sed -i -E 's/^(Version: .*)$/\1+upgrade/; s/^(Depends: .*qomet \(= [^)]*)\)/\1+upgrade)/' "$cache/upgrade/tree/DEBIAN/control"
  dpkg-deb -b "$cache/upgrade/tree" "$QOMET_SHARE/upgrade/" >/dev/null
  rm -rf "$cache/upgrade/tree"
done
apt_get install -y $(cd "$QOMET_SHARE" && printf '/.host/%s ' upgrade/*.deb) >/dev/null
grep -q "+upgrade" <(inside dpkg-query -W qomet) || fail "the upgrade was not installed"
[ "$(cat "$root/etc/qomet/qomet.conf")" = "allowed_origins = https://bank.example" ] ||
  fail "the upgrade replaced the changed /etc/qomet/qomet.conf"
[ "$(card_sum)" = "$card_before" ] || fail "the upgrade changed the customer's card"

echo "clean-root: apt purge qomet qomet-demo"
apt_get purge -y qomet qomet-demo >/dev/null
snapshot >"$cache/after.txt"
if ! diff "$cache/before.txt" "$cache/after.txt" >"$cache/left.txt"; then
  fail "the purge left the root otherwise than before the install (< gone, > new): $(cat "$cache/left.txt")"
fi
rm -rf "$cache/shots" && cp -r "$QOMET_SHARE/shots" "$cache/shots"
[ "$failed" = 0 ] && echo "clean-root: passed (screenshots in $cache/shots)"
exit "$failed"
