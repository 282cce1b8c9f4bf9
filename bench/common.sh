# Sourced by every benchmark script: the one way a benchmark takes its inputs.
#   bench/<program>/run.sh [build-dir]     (default: build at the top of the tree)
#   cmake --build <build-dir> --target bench_<program>     (builds what it times, then runs it)
# (and bench/tramula/live_cost.sh, target bench_tramula_live, the same way).
# It times the programs in <build-dir>/bin, makes its inputs in a scratch directory that goes
# at its end, and stops at once, saying what is missing, without a tool or a program it needs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
work=$(mktemp -d -t cinta-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# need TOOL...: the tools on PATH.
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
  done
}

# built PROGRAM...: the build's programs, the benchmark's helpers included.
built() {
  for program in "$@"; do
    [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first (cmake --build $build)" >&2; exit 1; }
  done
}

# ten_minute_tape: $work/tape.wav, ten minutes of tape at 44.1 kHz, 16 bits: a short BASIC
# program rendered by tape2wav, repeated (needs zmakebas, tape2wav, sox, soxi and python3).
ten_minute_tape() {
  printf '10 REM benchmark tape\n20 FOR i=1 TO 100: PRINT i: NEXT i\n' > "$work/a.bas"
  zmakebas -n bench -o "$work/a.tap" "$work/a.bas"
  tape2wav -r 44100 "$work/a.tap" "$work/one.wav" >/dev/null
  local seconds repeats
  seconds=$(soxi -D "$work/one.wav")
  repeats=$(python3 -c "import math; print(math.ceil(600 / $seconds) - 1)")
  sox "$work/one.wav" -b 16 "$work/tape.wav" repeat "$repeats"
}
