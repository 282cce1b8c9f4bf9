#!/usr/bin/env bash
# brimolt --report on an hour of tape (about 40 MB of SMP) with a dozen data blocks spoiled, so
# that the report draws a dozen block pictures, beside brimolt without --report.
# Usage: bench/brimolt/report.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need tape2wav sox hyperfine python3
built brimolt

# The hour as bench/brimolt/run.sh makes it: 78 s of tape (a screen and a code block with their
# headers) over and over.
"$top/samples/tapgen.py" "$work/minute.tap" screen:6912:5 code:3000:5
tape2wav -r 44100 "$work/minute.tap" "$work/minute.wav" >/dev/null
sox -D "$work/minute.wav" -t raw -e signed-integer -b 8 -c 1 -r 11111 "$work/minute.smp" vol 0.5 2>/dev/null
: > "$work/hour.smp"
while [ "$(stat -c %s "$work/hour.smp")" -lt $((11111 * 3600)) ]; do cat "$work/minute.smp" >> "$work/hour.smp"; done

# The screen's data block of every fourth copy loses 400 samples of signal in its middle: twelve
# blocks that fail their check, each with a picture.
printf '%s\n' "$work/minute.smp" /dev/null | "$bin/brimolt" --report "$work/minute" >/dev/null 2>&1
python3 - "$work/minute/report.txt" "$work/minute.smp" "$work/hour.smp" <<'PY'
import re, sys, os
line = open(sys.argv[1]).read().splitlines()[1]  # the screen's data block
data, end = (int(x) for x in re.search(r'datos (\d+) .*fin (\d+) ', line).groups())
minute = os.path.getsize(sys.argv[2])
with open(sys.argv[3], 'r+b') as hour:
    for k in range(0, 48, 4):
        hour.seek(k * minute + (data + end) // 2)
        hour.write(bytes(400))
PY
printf '%s\n' "$work/hour.smp" /dev/null > "$work/answers"
echo "SMP: $(stat -c %s "$work/hour.smp") bytes"

hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n brimolt "$bin/brimolt < $work/answers > /dev/null 2>&1" \
  -n brimolt-report "$bin/brimolt --report $work/report < $work/answers > /dev/null 2>&1"
pictures=$(ls "$work/report" | grep -c '^block-')
echo "report: $(sed -n '/^bloques:/p' "$work/report/report.txt"), $pictures block pictures"
python3 - "$work/result.json" "$pictures" <<'PY'
import json, sys
runs = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
r = {c: x['mean'] for c, x in runs.items()}
cpu = {c: x['user'] + x['system'] for c, x in runs.items()}
cost = r['brimolt-report'] - r['brimolt']
print(f"brimolt --report / brimolt: wall {r['brimolt-report'] / r['brimolt']:.2f}, "
      f"CPU (user + system) {cpu['brimolt-report'] / cpu['brimolt']:.2f}; "
      f"the report's cost {cost * 1000:.0f} ms, {cost * 1000 / (int(sys.argv[2]) + 1):.1f} ms a picture (tape.png included)")
PY
