#!/usr/bin/env bash
# Runs the live, app and ui suites N times in a row (10 by default) with
# `stress --cpu $(nproc)` loading every core beside them; stops at the first
# failing round. Run from a built tree: scripts/stress_suites.sh [BUILD_DIR] [N]
# The X server is kept without resets (see test.sh).
set -euo pipefail
dir=${1:-build} rounds=${2:-10}
command -v stress >/dev/null || { echo "stress is missing: scripts/install-deps.sh" >&2; exit 2; }
stress --cpu "$(nproc)" >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
export LIBGL_ALWAYS_SOFTWARE=1 QT_X11_NO_MITSHM=1
cd "$dir"
for i in $(seq "$rounds"); do
  echo "round $i of $rounds"
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest -L 'live|app|ui' -j"$(nproc)" --output-on-failure
done
