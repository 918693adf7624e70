#!/usr/bin/env bash
# Runs the window build once under a virtual X server: it must open, play the title and offline game from a
# scripted tap, and quit cleanly with a screenshot.
set -euo pipefail
client=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The desktop rating stand-in greets a window run: the first tap answers it.
printf 'at 1500 tap 523 528\nat 2000 tap 523 528\nat 3500 dump %s/game.json\n' "$out" >"$out/script.txt"
xvfb-run -a -s "-screen 0 1280x720x24" "$client" --size 1280x720 --data-dir "$out" --quit-after-ms 4500 \
  --script "$out/script.txt" --screenshot "$out/last.png" --log "$out/log.txt"
test -s "$out/last.png"
grep -q '"single_player":true' "$out/game.json"
echo "window run ok"
