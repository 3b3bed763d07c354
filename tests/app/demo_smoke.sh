#!/bin/bash
# The built program from outside, as ./run.sh demo runs it: the stand-in board
# on 127.0.0.150:80, a working directory whose settings point at it, the login
# accepted with the Return key, a picture that is not black within 20 s (a
# screenshot is kept), and a clean exit when the window is closed.
# Usage: demo_smoke.sh CORVANEX DEMO_BOARD X_WINDOW_TOOL STREAM WORKDIR
set -u
# A display of its own: keys and window look-ups by title must not meet the
# windows of tests running beside this one. Kept without resets: each window
# look-up is a client of its own, and a reset when one let go turned the
# starting program away (it aborted with "could not connect to display").
if [ -z "${CVX_SMOKE_OWN_DISPLAY:-}" ]; then
  export CVX_SMOKE_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$0" "$@"
fi
app="$1" boardbin="$2" xtool="$3" stream="$4" work="$5"
# Sanitizer builds run slower: every wait is stretched by the build's factor.
scale=${CVX_TEST_TIME_SCALE:-1}
picture_s=$((20 * scale))
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
printf '[General]\nIP=127.0.0.150\nDecodeHardwareType=0\nRecFilePath=%s\n' "$work" > config_stream.ini
"$boardbin" --stream "$stream" --host 127.0.0.150 --port 80 --width 320 --height 240 --log > board.log 2>&1 &
board=$!
cleanup() { kill "$board" 2>/dev/null; [ -n "${apppid:-}" ] && kill "$apppid" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq $((50 * scale))); do grep -q "^corvanex_demo_board: 127" board.log && break; sleep 0.1; done
if ! grep -q "^corvanex_demo_board: 127" board.log; then
  cat board.log
  grep -q "cannot listen" board.log && exit 77   # no port 80 here: skipped
  exit 1
fi
"$app" > app.log 2>&1 &
apppid=$!
# The login dialog comes up first (it is titled like the window).
for _ in $(seq $((100 * scale))); do xdotool search --name '^Corvanex$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep "$(awk -v s="$scale" 'BEGIN { print 0.5 * s }')"
xdotool key Return
ok=0
for _ in $(seq $((2 * picture_s))); do
  sleep 0.5
  share=$("$xtool" colourful Corvanex 2>/dev/null) || continue
  if awk -v s="$share" 'BEGIN { exit !(s > 0.01) }'; then ok=1; break; fi
done
import -window root screenshot.png 2>/dev/null
if [ "$ok" != 1 ]; then
  echo "no picture within $picture_s s (coloured share ${share:-none})"; cat app.log board.log; exit 1
fi
grep -q "livestream/0" board.log || { echo "the board saw no play request"; cat board.log; exit 1; }
"$xtool" close Corvanex || { echo "window gone"; exit 1; }
for _ in $(seq $((100 * scale))); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$apppid" 2>/dev/null; then echo "the program did not exit after the window closed"; exit 1; fi
wait "$apppid"; rc=$?
apppid=
echo "picture share $share, exit status $rc, screenshot $work/screenshot.png"
exit $rc
