#!/usr/bin/env bash
# Installs what is missing, builds Release and starts corvanex.
#   ./run.sh        the program, for a real board
#   ./run.sh demo   the program against a stand-in board on 127.0.0.1:80
#                   streaming a generated H.264 picture (no hardware needed)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCVX_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
if [ ! -x build-release/app/corvanex ]; then
  echo "corvanex: the program is not built." >&2
  exit 1
fi

if [ "${1:-}" != "demo" ]; then
  cd build-release/app
  exec ./corvanex "$@"
fi
shift

# The demo: a working directory whose settings point at the stand-in board,
# a full-range H.264 stream with access-unit delimiters (the player refuses
# limited range), and the board on port 80. Only the board gets root (the port
# is below 1024); the program itself runs as the calling user.
demo="$PWD/build-release/demo"
mkdir -p "$demo"
stream="$demo/live.h264"
if [ ! -s "$stream" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=25 -t 20 -c:v libx264 -preset veryfast -g 25 -bf 0 \
    -pix_fmt yuvj420p -color_range pc -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb \
    -f h264 "$stream.tmp"
  mv "$stream.tmp" "$stream"
fi
if [ ! -f "$demo/config_stream.ini" ]; then
  printf '[General]\nIP=127.0.0.1\nRecFilePath=%s\nDecodeHardwareType=0\n' "$demo/recordings" > "$demo/config_stream.ini"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
  sudo -v   # asks for the password here, not from the background job
fi
board_log="$demo/board.log"
$SUDO "$PWD/build-release/tools/demo_board/corvanex_demo_board" --stream "$stream" --host 127.0.0.1 --port 80 \
  >"$board_log" 2>&1 &
board_pid=$!
stop_board() { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; }
trap stop_board EXIT
for _ in $(seq 50); do
  grep -q "^corvanex_demo_board: 127" "$board_log" 2>/dev/null && break
  if ! kill -0 "$board_pid" 2>/dev/null; then
    cat "$board_log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "demo board on 127.0.0.1:80; accept the login (IP 127.0.0.1) to see its live picture"
cd "$demo"
"$PWD/../app/corvanex" "$@"
