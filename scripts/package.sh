#!/usr/bin/env bash
# Builds the Debian packages qomet and qomet-demo from this tree with
# Debian's own tooling (dpkg-buildpackage, debhelper) and checks them with
# lintian. The packages land in out/packages/:
#   bash scripts/package.sh
# Install them with: sudo apt install ./out/packages/qomet_*.deb ./out/packages/qomet-demo_*.deb
# scripts/test.sh splits this in two, so that the packages are made from the
# very build its tests ran on:
#   bash scripts/package.sh --tree       the packages' build tree, with the tests, in
#                                        build/package/qomet-VERSION/obj-TRIPLET
#   bash scripts/package.sh --from-tree  the packages from that tree, compiling nothing again
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
step=${1:-all}
case $step in
  all|--tree|--from-tree) ;;
  *) echo "usage: package.sh [--tree | --from-tree]" >&2; exit 2 ;;
esac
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
tree="$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
parallel="parallel=${QOMET_JOBS:-6}"
if [ "$step" != --from-tree ]; then
  rm -rf "$work"
  mkdir -p "$src"
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -d -t "$src" 2>/dev/null || {
    # Outside a git checkout: everything but the build trees and results.
    tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$src" -xf -
  }
fi

case $step in
  all) (cd "$src" && DEB_BUILD_OPTIONS="$parallel" dpkg-buildpackage -b -us -uc) ;;
  --tree)
    # The build step alone, in dpkg-buildpackage's environment, with the
    # tests added; scripts/test.sh runs them (nocheck: not once more here).
    (cd "$src" && QOMET_BUILD_TESTS=ON DEB_BUILD_OPTIONS="nocheck $parallel" dpkg-buildpackage -T build -us -uc)
    echo "package.sh: the packages' build tree, with the tests, in $tree"
    exit 0 ;;
  --from-tree)
    [ -f "$src/debian/debhelper-build-stamp" ] || {
      echo "package.sh: no built tree in $src (package.sh --tree makes it)" >&2
      exit 1
    }
    # dh finds the build done (debian/debhelper-build-stamp) and goes on
    # with the install; anything compiled or linked now would ship untested.
    stamp="$work/before-binary"
    touch "$stamp"
    (cd "$src" && DEB_BUILD_OPTIONS="nocheck $parallel" dpkg-buildpackage -b -nc -us -uc)
    again=$(find "$tree" -newer "$stamp" -type f \( -name '*.o' -o -name '*.a' -o -name '*.so' -o -perm -u+x \) \
            ! -path "$tree/stage/*" ! -path '*/CMakeFiles/*' -print)
    if [ -n "$again" ]; then
      echo "package.sh: the package build made these again, so the packages are not what was tested:" >&2
      echo "$again" >&2
      exit 1
    fi ;;
esac

out="$root/out/packages"
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/

# Errors fail the build; warnings are shown.
lintian --fail-on error --no-tag-display-limit "$out"/*.changes
echo "package.sh: packages in $out:"
ls -1 "$out"/*.deb
