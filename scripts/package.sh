#!/usr/bin/env bash
# Builds the Debian packages qomet and qomet-demo from this tree with
# Debian's own tooling (dpkg-buildpackage, debhelper) and checks them with
# lintian. The packages land in out/packages/:
#   bash scripts/package.sh
# Install them with: sudo apt install ./out/packages/qomet_*.deb ./out/packages/qomet-demo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
project=$(sed -n 's/^project(Qomet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt says $project: make them agree" >&2
  exit 1
fi

# A copy of the sources (tracked and new files, not the build trees), since
# dpkg-buildpackage writes its results beside the source folder.
work="$root/build/package"
src="$work/qomet-$version"
rm -rf "$work"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -d -t "$src" 2>/dev/null || {
  # Outside a git checkout: everything but the build trees and results.
  tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$src" -xf -
}

(cd "$src" && DEB_BUILD_OPTIONS="parallel=${QOMET_JOBS:-6}" dpkg-buildpackage -b -us -uc)

out="$root/out/packages"
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/

# Errors fail the build; warnings are shown.
lintian --fail-on error --no-tag-display-limit "$out"/*.changes
echo "package.sh: packages in $out:"
ls -1 "$out"/*.deb
