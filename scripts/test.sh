#!/usr/bin/env bash
# Sets up and runs every test: installs the Debian packages, builds a Release
# tree (the Debian packages' own build) and an AddressSanitizer/UBSan tree,
# and runs each tree's tests; makes our own packages from the Release tree
# and tries them on a clean Debian root; runs the fuzz targets. Every step runs even when one before it failed; the end is one
# summary line per tree, package step and fuzz target, and "N passed, M failed"
# last. The exit status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
# Most tests wait on their own display, a browser or a card far more than
# they compute: run more of them at once than there are cores.
test_jobs=$(( jobs * 4 < 32 ? jobs * 4 : 32 ))
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build
summary=()
passed=0
failed=0
note() {  # note NAME PASSED FAILED [TEXT]
  summary+=("$(printf '%-22s %s' "$1:" "${4:-$2 passed, $3 failed}")")
  passed=$((passed + $2))
  failed=$((failed + $3))
}

build_tree() {  # build_tree NAME DIR CMAKE_ARGS...
  local name=$1 dir=$2; shift 2
  cmake -S . -B "$dir" "$@" -DQOMET_BUILD_TESTS=ON && cmake --build "$dir" -j "$jobs" && return
  note "$name" 0 1 "the build FAILED"
  return 1
}

test_tree() {  # test_tree NAME DIR
  local name=$1 dir=$2
  local log="build/$name-ctest.log"
  # Under full load a window test now and then loses a typed key or a click
  # to the X server; a failed test runs once more, and one that fails twice
  # fails the tree. ctest's log keeps the first failure for a look.
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600 --repeat until-pass:2 2>&1 | tee "$log"
  # ctest's own count: "NN% tests passed, F tests failed out of T".
  local counts
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  if [ -z "$counts" ]; then
    note "$name" 0 1 "ctest gave no count (build/$name-ctest.log)"
    return
  fi
  set -- $counts
  note "$name" $(($2 - $1)) "$1"
}

# The clean root's base system is fetched and unpacked by apt and dpkg one
# package at a time, on one core at most: it is made while the trees build
# (build/clean-root-base.log), and the packages' step waits for it.
bash tests/package/clean-root.sh --base >build/clean-root-base.log 2>&1 &
base_job=$!

# The Release tree is the packages' own build, by dpkg-buildpackage with
# Debian's compiler flags, the tests added; the packages are made from it
# once its tests ran, so that what ships is what was tested.
export QOMET_JOBS=$jobs
release=build/package/qomet-$(dpkg-parsechangelog -l debian/changelog -S Version)/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
if bash scripts/package.sh --tree; then
  test_tree release "$release"
else
  note release 0 1 "the build FAILED"
fi
# The Debian packages (lintian included), then installed on a Debian root
# of their own and used in Chromium and Firefox ESR as a customer would.
# The clean root's journeys wait on two browsers more than they compute:
# they run, and the fuzz targets build after them, while the ASan tree
# builds; its tests start once they are done, as some of them must have the
# machine to themselves. Their output is shown after the ASan tree's
# (build/packages.log, build/clean-root.log, build/fuzz-build.log).
wait "$base_job"
rm -f build/packages.status build/clean-root.status
(
  bash scripts/package.sh --from-tree >build/packages.log 2>&1
  echo $? >build/packages.status
  if [ "$(cat build/packages.status)" = 0 ]; then
    bash tests/package/clean-root.sh out/packages >build/clean-root.log 2>&1
    echo $? >build/clean-root.status
  fi
  bash scripts/fuzz.sh --build >build/fuzz-build.log 2>&1
) &
packages_job=$!

# The benchmarks build in the Release tree; under the sanitizers their
# figures would mean nothing.
build_tree asan build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOMET_SANITIZE=ON -DQOMET_BUILD_BENCH=OFF
asan_built=$?
wait "$packages_job"
[ "$asan_built" != 0 ] || test_tree asan build/asan

cat build/packages.log
if [ "$(cat build/packages.status 2>/dev/null)" = 0 ]; then
  note packages 1 0 "passed (out/packages, lintian without errors)"
  cat build/clean-root.log
  case $(cat build/clean-root.status 2>/dev/null) in
    0) note "clean root" 1 0 "passed" ;;
    77) note "clean root" 0 0 "$(sed -n 's/^clean-root: SKIPPED: /skipped: /p' build/clean-root.log)" ;;
    *) note "clean root" 0 1 "FAILED (build/clean-root.log)" ;;
  esac
else
  note packages 0 1 "FAILED (build/packages.log)"
fi

# The fuzz targets, a short bounded run each (scripts/fuzz.sh --runs N for longer).
bash scripts/fuzz.sh --time 15 2>&1 | tee build/fuzz.log
while read -r target verdict; do
  case $verdict in
    passed*) note "$target" 1 0 "$verdict" ;;
    *) note "$target" 0 1 "$verdict" ;;
  esac
done < <(sed -n 's/^\(fuzz_[a-z]*\) verdict: \(.*\)$/\1 \2/p' build/fuzz.log)
grep -q ' verdict: ' build/fuzz.log || note fuzz 0 1 "no fuzz target ran (build/fuzz.log)"

echo
echo "summary:"
printf '  %s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
