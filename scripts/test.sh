#!/usr/bin/env bash
# Installs what is missing, builds (the browser build too), and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The browser build, which the browser tests open.
bash scripts/web.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
