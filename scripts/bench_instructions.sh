#!/usr/bin/env bash
# Instructions per frame and per quad of the counted frame benchmarks, under callgrind (repeatable, unlike
# times on a shared machine). Usage: scripts/bench_instructions.sh [BENCH_BINARY] [NAME...]
set -euo pipefail
bin=${1:-build/vormel_bench}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(BM_HeavyFrameFloor BM_HeavyOnlineFrame BM_DrawSnakes)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for n in "${names[@]}"; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$tmp/cg.out" \
    "$bin" --benchmark_filter="^$n\$" --benchmark_min_time=0.05 >/dev/null 2>"$tmp/err"
  ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$tmp/cg.out")
  line=$(grep "^counted $n " "$tmp/err" || true)
  if [ -z "$line" ]; then echo "$n: not counted"; continue; fi
  frames=$(sed 's/.*frames=\([0-9]*\).*/\1/' <<<"$line")
  quads=$(sed 's/.*quads=\([0-9]*\).*/\1/' <<<"$line")
  awk -v n="$n" -v ir="$ir" -v f="$frames" -v q="$quads" \
    'BEGIN { printf "%-22s frames %5d  instructions/frame %12.0f  per quad %8.1f\n", n, f, ir / f, q ? ir / q : 0 }'
done
