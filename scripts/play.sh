#!/usr/bin/env bash
# Installs what is missing, builds, starts our own server on loopback and opens the client pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
server_pid=""
if [ -x build/server/vormel_server ]; then
  build/server/vormel_server "$@" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
  sleep 0.3
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/vormel
else
  echo "No display found: running the client headless for 5 seconds."
  mkdir -p build/play
  build/vormel --headless --quit-after-ms 5000 --screenshot build/play/last.png --trace build/play/trace.jsonl
  echo "Ran $(wc -l < build/play/trace.jsonl) frames; last frame in build/play/last.png"
fi
