#!/usr/bin/env bash
# The long fuzz run of the message parser (Debian 12, as root): installs clang, which only this build
# needs, then builds with libFuzzer and the sanitizers into build-fuzz/ and runs. Extra arguments go to
# the fuzzer; the default is ten million runs.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y clang
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMEL_FUZZ=ON -DVORMEL_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target parser_fuzz
python3 fuzz/seed_corpus.py build-fuzz/corpus
[ $# -gt 0 ] || set -- -runs=10000000
build-fuzz/parser_fuzz -max_len=4096 "$@" build-fuzz/corpus
