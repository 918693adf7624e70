#!/usr/bin/env bash
# The long fuzz runs (Debian 12, as root): installs clang, which only this build needs, builds every
# target in fuzz/ with libFuzzer and the sanitizers into build-fuzz/, and runs each one in turn, seeded
# with its committed corpus (fuzz/corpus/NAME, copied to build-fuzz/corpus/NAME so the finds stay out
# of the tree). Extra arguments go to every fuzzer; the default is ten million runs each.
# FUZZ_TARGETS="store_fuzz script_fuzz" picks targets.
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
for t in $targets; do
  mkdir -p build-fuzz/corpus/$t
  cp -n fuzz/corpus/$t/* build-fuzz/corpus/$t/ 2>/dev/null || true
  max_len=4096
  case $t in
    server_websocket*) max_len=12288 ;;  # the handshake bound and a message past it
    server_*) max_len=256 ;;  # client frames are short; long inputs only cost ticks
  esac
  echo "== $t"
  build-fuzz/$t -max_len=$max_len -print_final_stats=1 "$@" build-fuzz/corpus/$t
done
