#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root) and builds into build/: the targets named as arguments,
# or everything (tests, benchmarks) when none are named.
set -euo pipefail
cd "$(dirname "$0")/.."
PKGS="cmake g++ make pkg-config libsdl2-dev libcairo2-dev libasio-dev libcurl4-openssl-dev libstb-dev fonts-liberation2 libgtest-dev libbenchmark-dev xvfb python3 chromium"
# The test command (everything, no target named) also runs the source gates, which need clang-tidy.
# It also runs the live server list against a real registry, which needs etcd.
[ $# -gt 0 ] || PKGS="$PKGS clang-tidy etcd-server"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
