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
