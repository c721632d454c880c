#!/usr/bin/env bash
# First frame, idle CPU and resident memory of the client and of a bare ImGui window, each started
# in a folder of its own whose settings point at a closed port (no service needed).
#   bench/startup/window_figures.sh [build dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target orvel-client bench_bare_window bench_window_figures >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/client/orvel-client" "$build/bench/startup/bench_bare_window" "$work/"
printf '{\n  "server": "http://127.0.0.1:1"\n}' > "$work/orvel-client.conf.json"
xvfb-run -a -s "-screen 0 1100x950x24" sh -c "
  '$build/bench/startup/bench_window_figures' '$work/orvel-client' orvel-client
  '$build/bench/startup/bench_window_figures' '$work/bench_bare_window' bare-window"
