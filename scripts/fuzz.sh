#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each one from
# its seed corpus in fuzz/corpus, as many at once as there are cores:
#   scripts/fuzz.sh                 15 seconds each (what CI runs)
#   scripts/fuzz.sh --time S        S seconds each
#   scripts/fuzz.sh --runs N        N executions each
#   scripts/fuzz.sh ... TARGET...   only these (convert pem json order display escape arguments origins invoke)
#   scripts/fuzz.sh --build         only build them
# New inputs the fuzzer finds go to build/fuzz/work; crashes to build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=15)
targets=()
build_only=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build_only=1; shift ;;
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(convert pem json order display escape arguments origins invoke)

cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build build/fuzz -j "$(nproc)" >/dev/null
[ -z "$build_only" ] || exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build/fuzz/crashes
# One target to a core, as many at once as there are cores: each still has
# a core for its whole time.
fuzz_one() {
  local target=$1 work=build/fuzz/work/$1 status=0
  mkdir -p "$work"
  # Inputs up to 4 KB keep each execution short and the rate high. Standard
  # output is closed: the plug-in traces every call there.
  build/fuzz/fuzz_"$target" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix=build/fuzz/crashes/"$target"- \
    "$work" fuzz/corpus/"$target" 2> build/fuzz/"$target".log || status=$?
  echo "$status" > build/fuzz/"$target".status
}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  rm -f build/fuzz/"$target".status
  fuzz_one "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  echo "fuzz_$target: ${limit[*]}"
  if [ "$(cat build/fuzz/"$target".status 2>/dev/null)" != 0 ]; then
    echo "fuzz_$target FAILED (build/fuzz/$target.log):"
    tail -40 build/fuzz/"$target".log
    echo "fuzz_$target verdict: FAILED (build/fuzz/$target.log)"
    status=1
  else
    echo "fuzz_$target verdict: passed ($(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz/"$target".log) runs)"
  fi
done
exit $status
