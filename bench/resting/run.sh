#!/usr/bin/env bash
# CPU over 10 s in each resting state of the client's real window, beside a bare ImGui window
# (bench/startup), under a virtual display with Mesa's software renderer.
#   bench/resting/run.sh [build dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target bench_resting bench_bare_window bench_window_figures >/dev/null
for state in wall account unreachable field awaiting; do
  xvfb-run -a -s "-screen 0 1100x950x24" "$build/bench/resting/bench_resting" "$state" 10
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bench/startup/bench_bare_window" "$work/"
xvfb-run -a -s "-screen 0 1100x950x24" "$build/bench/startup/bench_window_figures" "$work/bench_bare_window" bare-window
