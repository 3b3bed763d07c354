#!/usr/bin/env bash
# The program's memory over repeated logins or channel switches: starts the
# stand-in board (its own process, so that its records do not count) on
# HOST:80 and runs shell_memory against it under Xvfb. Port 80 needs root or
# the bind capability; CVX_BENCH_HOST picks another loopback address.
#   bench/shell_memory.sh BUILD_DIR [login|channel] [CYCLES] [EVERY] [more shell_memory options]
set -euo pipefail
build=$(cd "$1" && pwd)
mode=${2:-login}
cycles=${3:-100}
every=${4:-10}
shift $(( $# < 4 ? $# : 4 ))
host=${CVX_BENCH_HOST:-127.0.0.189}
work=$(mktemp -d)
trap 'kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25 -t 4 -c:v libx264 -preset veryfast -g 25 -bf 0 \
  -pix_fmt yuvj420p -color_range pc -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb -f h264 "$work/live.h264"
"$build/tools/demo_board/corvanex_demo_board" --stream "$work/live.h264" --host "$host" --port 80 \
  --width 320 --height 240 >"$work/board.log" 2>&1 &
board_pid=$!
for _ in $(seq 50); do
  grep -q "^corvanex_demo_board: $host" "$work/board.log" 2>/dev/null && break
  if ! kill -0 "$board_pid" 2>/dev/null; then cat "$work/board.log" >&2; exit 1; fi
  sleep 0.1
done
export LIBGL_ALWAYS_SOFTWARE=1 QT_X11_NO_MITSHM=1
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$build/bench/shell_memory" --host "$host" --mode "$mode" \
  --cycles "$cycles" --every "$every" "$@" 2> >(grep -v "XCB error" >&2)
