#!/usr/bin/env bash
# Makes the small committed recording of our own server, tests/data/own_server.vrec, which the parser
# benchmark and the replay tests play: a real game of the client against build/server/vormel_server on
# loopback, recorded by the client itself. Build first (bash scripts/test.sh, or cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p tests/data build/record
python3 tests/e2e/online.py record --client build/vormel --server build/server/vormel_server \
  --out build/record --save "$PWD/tests/data/own_server.vrec"
