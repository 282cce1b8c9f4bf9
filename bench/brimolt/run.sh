#!/usr/bin/env bash
# brimolt decoding an hour of tape (about 40 MB of SMP) beside a read of the same file in 64 KB
# blocks that sums its bytes (sum_bytes: the floor for any one-pass reader, mostly the kernel's
# copy), and brimolt writing its report (--report) beside brimolt without it.
# Usage: bench/brimolt/run.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need tape2wav sox hyperfine python3
built brimolt sum_bytes

# A minute of tape: a screen and a code block with their headers, rendered and sampled at 11111 Hz.
"$top/samples/tapgen.py" "$work/minute.tap" screen:6912:5 code:3000:5
tape2wav -r 44100 "$work/minute.tap" "$work/minute.wav" >/dev/null
sox -D "$work/minute.wav" -t raw -e signed-integer -b 8 -c 1 -r 11111 "$work/minute.smp" vol 0.5 2>/dev/null
: > "$work/hour.smp"
while [ "$(stat -c %s "$work/hour.smp")" -lt $((11111 * 3600)) ]; do cat "$work/minute.smp" >> "$work/hour.smp"; done
printf '%s\n' "$work/hour.smp" /dev/null > "$work/answers"
echo "SMP: $(stat -c %s "$work/hour.smp") bytes"

hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n brimolt "$bin/brimolt < $work/answers > /dev/null" \
  -n brimolt-report "$bin/brimolt --report $work/report < $work/answers > /dev/null" \
  -n block-read "$bin/sum_bytes $work/hour.smp > /dev/null"
echo "report: $(tail -n 1 "$work/report/report.txt") $(ls "$work/report" | tr '\n' ' ')"
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
r = {c: x['mean'] for c, x in runs.items()}
cpu = {c: x['user'] + x['system'] for c, x in runs.items()}
print(f"brimolt / block read in 64 KB blocks: wall {r['brimolt'] / r['block-read']:.2f}, "
      f"CPU (user + system) {cpu['brimolt'] / cpu['block-read']:.2f}, "
      f"user {runs['brimolt']['user'] * 1000:.1f} ms against {runs['block-read']['user'] * 1000:.1f} ms")
print(f"brimolt --report / brimolt = {r['brimolt-report'] / r['brimolt']:.2f}")
PY
