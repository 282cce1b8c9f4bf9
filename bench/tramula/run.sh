#!/usr/bin/env bash
# tramula capturing ten minutes of tape from a file (filter on and off) beside a plain libsndfile read of it.
# Usage: bench/tramula/run.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need zmakebas tape2wav sox soxi hyperfine python3
built tramula read_audio filter_cost

# Ten minutes of tape: two short programs rendered by tape2wav at 44.1 kHz, repeated.
ten_minute_tape
echo "tape: $(soxi -d "$work/tape.wav"), $(stat -c %s "$work/tape.wav") bytes"

answers="n\n$work/out.smp\n\n"
hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n capture "printf '$answers' | BLASTER='A220 I5 D1' TRAMULA_INPUT=$work/tape.wav $bin/tramula > /dev/null" \
  -n capture-filter-off "printf '$answers' | BLASTER='A220 I5 D1' TRAMULA_FILTER=off TRAMULA_INPUT=$work/tape.wav $bin/tramula > /dev/null" \
  -n capture-plain "printf '$answers' | BLASTER='A220 I5 D1' TRAMULA_FILTER=1500 TRAMULA_SPEED=off TRAMULA_INPUT=$work/tape.wav $bin/tramula > /dev/null" \
  -n libsndfile-read "$bin/read_audio $work/tape.wav > /dev/null"
python3 - "$work/result.json" <<'PY'
import json, sys
import statistics
res = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
wall = {k: statistics.median(v['times']) for k, v in res.items()}
cpu = {k: statistics.median(u + s for u, s in zip(v['user'], v['system'])) for k, v in res.items()} if all('user' in v and isinstance(v['user'], list) for v in res.values()) else {k: v['user'] + v['system'] for k, v in res.items()}
print(f"capture / libsndfile read: median wall {wall['capture'] / wall['libsndfile-read']:.2f}, CPU {cpu['capture'] / cpu['libsndfile-read']:.2f}")
print(f"capture CPU {cpu['capture'] * 1000:.0f} ms (filter off: {cpu['capture-filter-off'] * 1000:.0f} ms; "
      f"speed correction off and the filter forced on: {cpu['capture-plain'] * 1000:.0f} ms, so the correction and the filter's choice cost "
      f"{(cpu['capture'] / cpu['capture-plain'] - 1) * 100:+.0f} %)")
PY
# Whole-process runs are too noisy on a shared machine to show a few milliseconds: time the line input itself.
"$bin/filter_cost" "$work/tape.wav"
# Instructions counted by callgrind repeat exactly whatever else the machine is doing.
if command -v valgrind > /dev/null; then
  count() {
    printf "$answers" | env BLASTER='A220 I5 D1' TRAMULA_INPUT="$work/tape.wav" "$@" \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/tramula" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
  }
  full=$(count X=1) plain=$(count TRAMULA_FILTER=1500 TRAMULA_SPEED=off)
  python3 -c "print(f'instructions: capture {$full / 1e9:.3f} G, with the correction and the filter choice off {$plain / 1e9:.3f} G: {($full / $plain - 1) * 100:+.1f} %')"
fi
