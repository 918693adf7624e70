#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root) and builds into build/: the targets named as arguments
# (playing: only what building and running the game needs), or everything when none are named (the
# test command: the test libraries, the virtual display, the browser and clang-tidy as well).
set -euo pipefail
cd "$(dirname "$0")/.."
PLAY_PKGS="cmake g++ make pkg-config libsdl2-dev libcairo2-dev libasio-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libstb-dev fonts-liberation2"
# etcd: the live server list runs against a real registry in the tests.
TEST_PKGS="libgtest-dev libbenchmark-dev xvfb python3 chromium clang-tidy etcd-server"
PKGS="$PLAY_PKGS"
[ $# -gt 0 ] || PKGS="$PLAY_PKGS $TEST_PKGS"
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
