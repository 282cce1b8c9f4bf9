#!/usr/bin/env bash
# Times zerpina against cat on the same 200 MB input, side by side in one hyperfine run.
# Usage: bench/zerpina/run.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need hyperfine python3
built zerpina
zerpina=$bin/zerpina
megabytes=200

# Random bytes: every value goes through the same table, so the mix does not change the time.
head -c "$((megabytes * 1024 * 1024))" /dev/urandom > "$work/input.vga"
# For reference: cat copying as many bytes as zerpina writes, the floor set by the output.
cat "$work/input.vga" "$work/input.vga" "$work/input.vga" > "$work/triple.vga"

# Old outputs are removed and dirty pages flushed untimed, so that neither command pays
# for truncating a large file or waits behind the disk's writeback of an earlier run.
hyperfine --warmup 2 --runs 15 --export-json "$work/times.json" \
  --prepare "rm -f '$work/cat.out' '$work/triple.out' '$work/out.raw'; sync" \
  -n cat "cat '$work/input.vga' > '$work/cat.out'" \
  -n zerpina "'$zerpina' '$work/input.vga' '$work/out.raw' 2>/dev/null" \
  -n "cat, 3 x the bytes" "cat '$work/triple.vga' > '$work/triple.out'"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
zerpina, cat, triple = results["zerpina"], results["cat"], results["cat, 3 x the bytes"]
for figure in ("mean", "median"):
    print(f"zerpina / cat, {figure}: {zerpina[figure] / cat[figure]:.2f} (aim: at most 3); "
          f"cat of 3 x the bytes / cat: {triple[figure] / cat[figure]:.2f}; "
          f"zerpina / cat of 3 x the bytes (the same output volume): {zerpina[figure] / triple[figure]:.2f}")
# The wall times swing with the disk and other load; zerpina's own CPU time varies far less.
print(f"zerpina, mean CPU: user {1000 * zerpina['user']:.0f} ms, system {1000 * zerpina['system']:.0f} ms")
PY
