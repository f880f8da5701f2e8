#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libwxgtk3.2-dev libgtk-3-dev libglib2.0-dev
  libssl-dev openssl libp11-kit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  softhsm2 opensc
  pcscd vsmartcard-vpcd libpcsclite-dev libcacard-dev libnss3-tools
  xvfb xauth xdotool imagemagick x11-utils
  libx11-dev libxtst-dev
  python3 python3-pyqt5 python3-pyqt5.qtwebkit libqt5webkit5
  fonts-dejavu-core
  openbox
  libcpp-httplib-dev rapidjson-dev libsqlite3-dev sqlite3
  qtbase5-dev libqt5webkit5-dev
  chromium firefox-esr libnss3-tools
  clang-14 libclang-rt-14-dev valgrind strace
  debhelper dpkg-dev fakeroot lintian mmdebstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  # Another install may hold the package lock: wait for it instead of failing.
  lock=(-o DPkg::Lock::Timeout=900)
  "${sudo_cmd[@]}" apt-get "${lock[@]}" update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
