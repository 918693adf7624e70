#!/usr/bin/env bash
# The window build once under Xvfb: title, a tap on play offline, a game; the dump must say so.
set -euo pipefail
client="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
# A window run has the desktop rating stand-in, whose tutorial greets a first start: the first tap
# answers it ("Later" lies under the play-offline button), the second one plays.
cat > "$dir/s.txt" <<SCRIPT
at 300 dump $dir/title.json
at 1000 tap 322 364
at 1500 tap 322 364
at 2500 dump $dir/game.json
at 2500 screenshot $dir/game.png
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" "$client" --size 800x480 --data-dir "$dir" --seed 1 --step-ms 16 \
  --script "$dir/s.txt" --quit-after-ms 3000 --log "$dir/log.txt"
grep -q '"single_player":false' "$dir/title.json"
grep -q '"single_player":true' "$dir/game.json"
test -s "$dir/game.png"
echo "window run ok"
