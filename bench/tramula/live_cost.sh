#!/usr/bin/env bash
# CPU cost of a live capture at a terminal (level meter and block monitor on): tramula records a
# minute of tape played into the audio server, and its CPU time is divided by the tape's length.
# Usage: bench/tramula/live_cost.sh [build-dir]   (default: build)
source "$(dirname "$0")/../common.sh"
need python3 tape2wav soxi paplay script pactl /usr/bin/time
built tramula
pactl info >/dev/null 2>&1 || { echo "live_cost: no audio server (.ci/start-audio starts one)" >&2; exit 1; }

# About a minute of 1500-baud tape: a header and a 6912-byte block, rendered at 44.1 kHz.
python3 "$top/samples/tapgen.py" "$work/tape.tap" screen:6912:7
tape2wav -r 44100 "$work/tape.tap" "$work/tape.wav" >/dev/null
seconds=$(soxi -D "$work/tape.wav")

# The keys as a user types them: no speed change, the file name, the start key; the stop key once
# the tape has played. script(1) gives tramula a terminal, so the meter and the monitor run.
(
  sleep 1; printf 'n'; sleep 0.3; printf '%s\n' "$work/live.smp"; sleep 0.5; printf 'x'
  sleep 0.3; paplay "$work/tape.wav"; sleep 1; printf 'x'; sleep 5
) | BLASTER='A220 I5 D1' script -qfec "/usr/bin/time -f '%U %S' -o '$work/cpu' '$bin/tramula'" "$work/screen" >/dev/null
read -r user sys < "$work/cpu"
grep -a "Bloques leidos" "$work/screen" | tr -d '\r' || { echo "live_cost: the monitor listed nothing" >&2; exit 1; }
python3 -c "
cpu = $user + $sys
print(f'tape {float($seconds):.1f} s, tramula CPU {cpu:.2f} s: {cpu / float($seconds) * 100:.2f} % of one core per second of tape (aim: under 5 %)')
"
