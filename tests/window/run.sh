#!/usr/bin/env bash
# The window build once under Xvfb: the tutorial prompt (the window host has a rating stand-in) answered
# "Later" (its third button, at (400, 353) on this stage), a tap on play offline, a game.
set -euo pipefail
client="$1"
dir="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
cat > "$dir/s.txt" <<SCRIPT
at 300 dump $dir/title.json
at 300 screenshot $dir/prompt.png
at 500 tap 400 353
at 1000 tap 322 364
at 2000 dump $dir/game.json
at 2000 screenshot $dir/game.png
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" "$client" --size 800x480 --data-dir "$dir" --seed 1 --step-ms 16 \
  --script "$dir/s.txt" --quit-after-ms 2500 --log "$dir/log.txt"
grep -q '"single_player":false' "$dir/title.json"
grep -q '"single_player":true' "$dir/game.json"
grep -q 'prompt "Tutorial!" shown' "$dir/log.txt"
grep -q '"Later" chosen' "$dir/log.txt"
test -s "$dir/game.png"
echo "window run ok"
