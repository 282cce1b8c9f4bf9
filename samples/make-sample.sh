#!/usr/bin/env bash
# Makes hola.smp: a BASIC program and a short code block rendered as a 1500-baud tape and
# sampled as the capture program stores it (signed 8-bit, mono, 11111 Hz).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '10 REM cinta\n20 PRINT "HOLA DESDE LA CINTA"\n30 LOAD "" CODE\n40 PRINT PEEK 32768\n' > "$work/hola.bas"
zmakebas -a 10 -n hola -o "$work/hola.tap" "$work/hola.bas"
python3 - "$work/hola.tap" <<'PY'
import sys
def block(flag, data):
    b = bytes([flag]) + data
    x = 0
    for v in b: x ^= v
    return b + bytes([x])
def record(b): return len(b).to_bytes(2, 'little') + b
code = bytes((i * 37 + 11) & 0xFF for i in range(256))
header = bytes([3]) + b'datos     ' + len(code).to_bytes(2, 'little') + (32768).to_bytes(2, 'little') + (32768).to_bytes(2, 'little')
with open(sys.argv[1], 'ab') as f:
    f.write(record(block(0, header)) + record(block(255, code)))
PY
cp "$work/hola.tap" hola.tap
tape2wav -r 44100 "$work/hola.tap" "$work/hola.wav" >/dev/null
sox -D "$work/hola.wav" -t raw -e signed-integer -b 8 -c 1 -r 11111 hola.smp vol 0.5
