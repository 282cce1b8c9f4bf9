#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan, UBSan, libFuzzer) and runs each for a fixed time.
# Usage: fuzz/run.sh [seconds per target] [target ...]   (default: 60 seconds, every target)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=$top/build-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCINTA_FUZZ=ON -DCINTA_SANITIZE=ON -DCINTA_TESTS=OFF -DCINTA_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$top"/fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); targets+=("$n"); done
fi
status=0
for name in "${targets[@]}"; do
  cmake --build "$build" --target "${name}_fuzz" -j "$(nproc)" >/dev/null || { echo "$name: no fuzz target built"; status=1; continue; }
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$work" "$artifacts"
  echo "== $name: $seconds s"
  if ! "$build/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$work" "$top/fuzz/corpus/$name" 2> "$build/$name.log"; then
    echo "$name: FAILED, see $build/$name.log and $artifacts"
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::new_units_added' "$build/$name.log" | sed "s/^/  /" || true
done
exit $status
