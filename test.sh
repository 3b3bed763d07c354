#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite. GUI tests get a
# real X server (Xvfb with Mesa's software OpenGL), one for the whole run and
# kept without resets: the reset that follows each time the last test program
# lets go can turn away one that connects meanwhile.
#   CVX_SANITIZE=address ./test.sh   the same under ASan+UBSan (build-asan/)
#   CVX_SANITIZE=thread ./test.sh    the same under TSan (build-tsan/)
# Extra arguments go to ctest (e.g. -L media).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
san=${CVX_SANITIZE:-}
case "$san" in
  "") dir=build ;;
  address) dir=build-asan ;;
  thread) dir=build-tsan ;;
  *) echo "CVX_SANITIZE must be address or thread" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVX_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j"$jobs"
export LIBGL_ALWAYS_SOFTWARE=1
export QT_X11_NO_MITSHM=1
cd "$dir"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j"$jobs" "$@"
