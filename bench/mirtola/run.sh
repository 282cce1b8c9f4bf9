#!/usr/bin/env bash
# Times mirtola against snapconv on the same compressed version-3 Z80 snapshot, whole processes,
# side by side in one hyperfine run. snapconv cannot write SP, so it writes the nearest format,
# SNA: the same work of decoding the pages into a flat 48K image behind a register header.
# Usage: bench/mirtola/run.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need hyperfine snapconv
built mirtola mirtola_bench_snapshot
cd "$work"
"$bin/mirtola_bench_snapshot" plain.z80
snapconv plain.z80 game.z80 2>/dev/null
printf 'game.z80\ngame.sp\n' > answers
export TMPDIR="$work"
# Both run through the same small shell (sh -c), which mirtola needs for its piped answers;
# on a shared machine the median is steadier than the mean, so it is printed too.
hyperfine -N --warmup 30 --runs 500 --output null --export-markdown result.md --export-json result.json \
  -n 'mirtola Z80 -> SP' "sh -c '\"$bin/mirtola\" < answers'" \
  -n 'snapconv Z80 -> SNA' "sh -c 'snapconv game.z80 game.sna 2>/dev/null'"
cat result.md
if command -v jq >/dev/null; then
  jq -r '.results as $r | def ms(x): (x * 100000 | round) / 100;
    "median wall: mirtola \(ms($r[0].median)) ms, snapconv \(ms($r[1].median)) ms, ratio \((($r[0].median / $r[1].median) * 100 | round) / 100)",
    "mean CPU (user+sys): mirtola \(ms($r[0].user + $r[0].system)) ms, snapconv \(ms($r[1].user + $r[1].system)) ms, ratio \(((($r[0].user + $r[0].system) / ($r[1].user + $r[1].system)) * 100 | round) / 100)"' result.json
fi
