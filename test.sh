#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite. GUI tests get a
# real X server (Xvfb with Mesa's software OpenGL).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
export LIBGL_ALWAYS_SOFTWARE=1
export QT_X11_NO_MITSHM=1
cd build
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$jobs" "$@"
