#!/usr/bin/env bash
# The 300-hero wall in the real window, next to the same client with an empty catalogue over the
# same time. Give one or more build folders (default build/) to measure them side by side:
#   bench/pictures/run.sh [build dir ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$top/build")
for build in "${builds[@]}"; do
  cmake --build "$build" --target bench_pictures >/dev/null
done
for build in "${builds[@]}"; do
  echo "== $build"
  bench="$build/bench/pictures/bench_pictures"
  out=$(xvfb-run -a -s "-screen 0 1100x950x24" "$bench" heroes 300)
  echo "$out"
  seconds=$(echo "$out" | sed -n 's/.* over \([0-9.]*\) s .*/\1/p')
  xvfb-run -a -s "-screen 0 1100x950x24" "$bench" empty "${seconds:-5}"
done
