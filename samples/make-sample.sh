#!/usr/bin/env bash
# Makes hola.smp: a BASIC program and a short code block rendered as a 1500-baud tape and
# sampled as the capture program stores it (signed 8-bit, mono, 11111 Hz).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '10 REM cinta\n20 PRINT "HOLA DESDE LA CINTA"\n30 LOAD "" CODE\n40 PRINT PEEK 32768\n' > "$work/hola.bas"
zmakebas -a 10 -n hola -o "$work/hola.tap" "$work/hola.bas"
./tapgen.py "$work/hola.tap" --append datos:256:pattern
cp "$work/hola.tap" hola.tap
tape2wav -r 44100 "$work/hola.tap" "$work/hola.wav" >/dev/null
sox -D "$work/hola.wav" -t raw -e signed-integer -b 8 -c 1 -r 11111 hola.smp vol 0.5
