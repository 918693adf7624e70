#!/usr/bin/env bash
# Installs what is missing, builds, starts our own game server with its web host on loopback and opens the
# client window pointed at it. Extra arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the client and the server: the tests and benchmarks are the test command's.
bash scripts/setup.sh vormel vormel_server
mkdir -p build/play
# The client pings clusters on port 81 by default; binding it needs root, so others use a high port.
probe=81
[ "$(id -u)" = 0 ] || probe=8482
build/server/vormel_server --probe-port "$probe" >build/play/server.log 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening build/play/server.log 2>/dev/null && break; sleep 0.1; done
echo "server: $(head -n 1 build/play/server.log)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/vormel --probe-port "$probe" --log build/play/client.log "$@"
else
  echo "No display found: running the client headless for 5 seconds (set DISPLAY, or use xvfb-run, for a window)."
  build/vormel --headless --probe-port "$probe" --quit-after-ms 5000 --screenshot build/play/last.png \
    --trace build/play/trace.jsonl --log build/play/client.log "$@"
  echo "Ran $(wc -l < build/play/trace.jsonl) frames; the last one is in build/play/last.png"
fi
