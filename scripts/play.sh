#!/usr/bin/env bash
# Installs what is missing, builds, starts our own game server with its web host and opens the client
# window pointed at it. Extra arguments go to the client.
#
#   bash scripts/play.sh                 on this machine alone (the server listens on loopback)
#   bash scripts/play.sh --lan [--list-ip ADDR]
#                                        host for the local network, and print the command friends run;
#                                        --list-ip names the address friends reach (default: found)
#   bash scripts/play.sh --join ADDRESS  join a game hosted with --lan on another machine
set -euo pipefail
cd "$(dirname "$0")/.."
mode=local join="" server_flags=()
case "${1:-}" in
  --lan)
    mode=lan; shift
    if [ "${1:-}" = --list-ip ]; then
      [ -n "${2:-}" ] || { echo "usage: bash scripts/play.sh --lan [--list-ip ADDR]" >&2; exit 2; }
      server_flags+=(--list-ip "$2"); shift 2
    fi ;;
  --join)
    [ -n "${2:-}" ] || { echo "usage: bash scripts/play.sh --join ADDRESS [--probe-port N]" >&2; exit 2; }
    mode=join join=$2; shift 2 ;;
esac
# The client pings clusters on port 81 by default; binding it needs root, so others use a high port.
probe=81
[ "$(id -u)" = 0 ] || probe=8482
if [ "$mode" = join ] && [ "${1:-}" = --probe-port ]; then probe=$2; shift 2; fi
# Only the client and the server: the tests and benchmarks are the test command's.
bash scripts/setup.sh vormel vormel_server
mkdir -p build/play
client_flags=(--probe-port "$probe" --log build/play/client.log)
if [ "$mode" = join ]; then
  client_flags+=(--web-host "http://$join:8480")
  echo "joining the game hosted on $join"
else
  host=127.0.0.1
  [ "$mode" = lan ] && host=0.0.0.0
  build/server/vormel_server --host "$host" --probe-port "$probe" ${server_flags[@]+"${server_flags[@]}"} \
    >build/play/server.log 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do grep -q listening build/play/server.log 2>/dev/null && break; sleep 0.1; done
  if ! grep -q listening build/play/server.log; then
    cat build/play/server.log >&2
    exit 1
  fi
  echo "server: $(grep -m1 listening build/play/server.log)"
  grep -m1 'arena radius' build/play/server.log || true
  status_host=127.0.0.1
  # The browser build at /play/: the address a phone or tablet opens.
  phone_host=127.0.0.1
  if [ "$mode" = lan ]; then
    phone_host=$(sed -n 's/^vormel_server lists \([0-9.]*\) .*/\1/p' build/play/server.log | head -n 1)
    [ -n "$phone_host" ] || phone_host=${server_flags[1]:-127.0.0.1}
  fi
  # The page probes the cluster on 81 unless told otherwise, as the client does.
  phone_url="http://$phone_host:8480/play/"
  [ "$probe" = 81 ] || phone_url="$phone_url?flags=--probe-port%20$probe"
  if [ -f build/web/vormel.wasm ]; then
    echo "in a browser (a phone or tablet on this network with --lan): $phone_url"
  else
    echo "in a browser: $phone_url once 'bash scripts/web.sh' has built the page"
  fi
  if [ "$mode" = lan ]; then
    ip=$(sed -n 's/^vormel_server lists \([0-9.]*\) .*/\1/p' build/play/server.log | head -n 1)
    [ -n "$ip" ] || ip=${server_flags[1]:-}
    status_host=$ip
    echo "$(grep -m1 'vormel_server lists' build/play/server.log)"
    echo
    echo "Friends on this network join with this command in their copy of the project:"
    echo
    if [ "$probe" = 81 ]; then echo "    bash scripts/play.sh --join $ip"
    else echo "    bash scripts/play.sh --join $ip --probe-port $probe"; fi
    echo
    echo "(this machine must let in TCP ports 8480, 8481 and $probe)"
  fi
  echo "status page: http://$status_host:8480/"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/vormel "${client_flags[@]}" "$@"
else
  echo "No display found: running the client headless for 5 seconds (set DISPLAY, or use xvfb-run, for a window)."
  build/vormel --headless --quit-after-ms 5000 --screenshot build/play/last.png \
    --trace build/play/trace.jsonl "${client_flags[@]}" "$@"
  echo "Ran $(wc -l < build/play/trace.jsonl) frames; the last one is in build/play/last.png"
fi
