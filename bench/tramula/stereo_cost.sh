#!/usr/bin/env bash
# A stereo tape's capture (both channels measured, aligned and added) beside the same tape mixed to
# mono: ten minutes of tape from files, CPU time and callgrind's instruction counts.
# Usage: bench/tramula/stereo_cost.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need zmakebas tape2wav sox soxi hyperfine python3
built tramula

# Ten minutes of tape, then a head 0.25 ms out on the right, each channel with its own hiss.
ten_minute_tape
sox "$work/tape.wav" "$work/left.wav" vol 0.5 dither -s
sox "$work/tape.wav" "$work/right.wav" vol 0.5 delay 0.00025 dither -s
sox -M "$work/left.wav" "$work/right.wav" -b 16 "$work/stereo.wav" trim 0 "$(soxi -D "$work/tape.wav")"
sox "$work/stereo.wav" -b 16 "$work/mono.wav" remix 1,2
echo "tapes: $(soxi -d "$work/stereo.wav") stereo and mono"

answers="n\n$work/out.smp\n\n"
hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n stereo "printf '$answers' | BLASTER='A220 I5 D1' TRAMULA_INPUT=$work/stereo.wav $bin/tramula > /dev/null" \
  -n mono "printf '$answers' | BLASTER='A220 I5 D1' TRAMULA_INPUT=$work/mono.wav $bin/tramula > /dev/null"
python3 - "$work/result.json" <<'PY'
import json, sys, statistics
res = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
cpu = {k: (statistics.median(u + s for u, s in zip(v['user'], v['system'])) if isinstance(v['user'], list) else v['user'] + v['system']) for k, v in res.items()}
wall = {k: statistics.median(v['times']) for k, v in res.items()}
print(f"stereo / mono: CPU {cpu['stereo'] * 1000:.0f} / {cpu['mono'] * 1000:.0f} ms = {cpu['stereo'] / cpu['mono']:.2f}, "
      f"wall {wall['stereo'] / wall['mono']:.2f} (aim: at most 1.3)")
PY
if command -v valgrind > /dev/null; then
  count() {
    printf "$answers" | env BLASTER='A220 I5 D1' TRAMULA_INPUT="$1" \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/tramula" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
  }
  stereo=$(count "$work/stereo.wav") mono=$(count "$work/mono.wav")
  python3 -c "print(f'instructions: stereo {$stereo / 1e9:.3f} G, mono {$mono / 1e9:.3f} G: {$stereo / $mono:.2f}')"
fi
