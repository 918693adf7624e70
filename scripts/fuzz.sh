#!/usr/bin/env bash
# The long fuzz runs (Debian 12, as root): installs clang, which only this build needs, builds every
# target in fuzz/ with libFuzzer and the sanitizers into build-fuzz/, and runs each one in turn, seeded
# with its committed corpus (fuzz/corpus/NAME, copied to build-fuzz/corpus/NAME so the finds stay out
# of the tree). Extra arguments go to every fuzzer; the default is ten million runs each.
# FUZZ_TARGETS="store_fuzz script_fuzz" picks targets. FUZZ_JOBS=N runs N processes per target side by
# side (each given the same arguments, so -runs counts per process) and FUZZ_PARALLEL=1 runs every target
# at once; each target's line "executed" then sums its processes' own counts (from their logs in
# build-fuzz/logs/NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y clang
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMEL_FUZZ=ON -DVORMEL_SANITIZE=ON >/dev/null
targets=${FUZZ_TARGETS:-$(cd fuzz && ls *.cpp | grep -v '^replay_main' | sed 's/\.cpp$//')}
cmake --build build-fuzz -j"$(nproc)" --target $targets
[ $# -gt 0 ] || set -- -runs=10000000
jobs=${FUZZ_JOBS:-1}
run_target() {
  local t=$1; shift
  mkdir -p build-fuzz/corpus/$t
  cp -n fuzz/corpus/$t/* build-fuzz/corpus/$t/ 2>/dev/null || true
  local max_len=4096
  case $t in server_*) max_len=256 ;; esac  # client frames are short; long inputs only cost ticks
  if [ "$jobs" -le 1 ]; then
    echo "== $t"
    build-fuzz/$t -max_len=$max_len -print_final_stats=1 "$@" build-fuzz/corpus/$t
    return
  fi
  local logs=build-fuzz/logs/$t
  rm -rf "$logs" && mkdir -p "$logs"
  local corpus=$PWD/build-fuzz/corpus/$t bin=$PWD/build-fuzz/$t
  (cd "$logs" && "$bin" -max_len=$max_len -print_final_stats=1 -jobs="$jobs" -workers="$jobs" "$@" "$corpus" \
     >/dev/null 2>&1) || true
  local sum=0 n failed=0
  for f in "$logs"/fuzz-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: //p' "$f" | tail -1)
    sum=$((sum + ${n:-0}))
    if grep -q '^==[0-9]*==ERROR\|^SUMMARY:\|runtime error' "$f"; then failed=1; echo "$t: a finding in $f"; fi
  done
  echo "== $t executed $sum in $jobs processes$( [ $failed = 0 ] || echo ', WITH FINDINGS')"
  return $failed
}
status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for t in $targets; do run_target "$t" "$@" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in $targets; do run_target "$t" "$@" || status=1; done
fi
exit $status
