#!/usr/bin/env bash
# Blocks recovered from the worn-deck corpus: tramula then brimolt at the default settings, with the
# speed correction off, with the filter off, and audio2tape (fuse-emulator-utils) beside them.
# Usage: bench/tramula/realism.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
built tramula brimolt tape_realism_render
"$bin/tape_realism_render" "$work" > "$work/cases"

# Blocks of the source TAP that come back byte for byte, in order, and blocks decoded beyond them.
score() {
  python3 - "$1" "$2" <<'PY'
import sys
def records(path):
    try: data = open(path, 'rb').read()
    except OSError: return []
    out, i = [], 0
    while i + 2 <= len(data):
        n = data[i] | data[i + 1] << 8
        out.append(data[i + 2:i + 2 + n]); i += 2 + n
    return out
want, got = records(sys.argv[1]), records(sys.argv[2])
good = sum(1 for r in want if r in got)
print(f"{good}/{len(want)}" + (f" +{len(got) - good}" if len(got) > good else ""))
PY
}
capture() {  # wav, tap out, extra environment
  local wav=$1 out=$2; shift 2
  printf 'n\n%s\n\n' "$work/x.smp" | env BLASTER='A220 I5 D1' TRAMULA_INPUT="$wav" "$@" "$bin/tramula" > /dev/null 2>&1
  rm -f "$out"
  printf '%s\n%s\n' "$work/x.smp" "$out" | "$bin/brimolt" > /dev/null 2>&1 || true
}
printf '%-14s %-10s %-10s %-10s %-10s\n' case default speed-off filter-off audio2tape
while IFS=$'\t' read -r name what; do
  wav=$work/$name.wav tap=$work/$name.tap
  capture "$wav" "$work/d.tap"; d=$(score "$tap" "$work/d.tap")
  capture "$wav" "$work/s.tap" TRAMULA_SPEED=off; s=$(score "$tap" "$work/s.tap")
  capture "$wav" "$work/f.tap" TRAMULA_FILTER=off; f=$(score "$tap" "$work/f.tap")
  rm -f "$work/a.tzx" "$work/a.tap"
  if audio2tape "$wav" "$work/a.tzx" > /dev/null 2>&1 && tapeconv "$work/a.tzx" "$work/a.tap" > /dev/null 2>&1; then a=$(score "$tap" "$work/a.tap"); else a=-; fi
  printf '%-14s %-10s %-10s %-10s %-10s\n' "$what" "$d" "$s" "$f" "$a"
done < "$work/cases"
