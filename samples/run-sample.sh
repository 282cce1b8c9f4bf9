#!/usr/bin/env bash
# Runs the tape chain on the bundled recording: brimolt decodes hola.smp into a TAP, quendar
# extracts its data into a BIN. The answers are piped in and shown beside the dialogue.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${CINTA_BIN:-$top/build/bin}
out=$top/build/sample-run
mkdir -p "$out"
rm -f "$out/hola.tap" "$out/hola.bin"   # both programs append; start from nothing

answers_brimolt=$(printf '%s\n' "$top/samples/hola.smp" "$out/hola.tap" s s s s)
answers_quendar=$(printf '%s\n' "$out/hola.tap" "$out/hola.bin" s s n s)

echo "=== brimolt (answers: SMP name, TAP name, then s for each block) ==="
printf '%s\n' "$answers_brimolt" | "$bin/brimolt"
echo
echo
echo "=== quendar (answers: TAP name, BIN name, then s, s, n, s) ==="
printf '%s\n' "$answers_quendar" | "$bin/quendar"
echo
echo "=== result ==="
ls -l "$out/hola.tap" "$out/hola.bin"
if cmp -s "$out/hola.tap" "$top/samples/hola.tap"; then
  echo "The TAP is identical to the one the recording was made from."
else
  echo "The TAP differs from the one the recording was made from." >&2
  exit 1
fi
