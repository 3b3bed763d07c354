#!/bin/bash
# The stand-in board says why it cannot listen: a port that another program
# holds is "in use", a port below 1024 for a user without the bind capability
# "needs root or the bind capability" (run as nobody when the test runs as root).
# Usage: demo_board_bind.sh DEMO_BOARD STREAM WORKDIR
set -u
boardbin="$1" stream="$2" work="$3"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail=0
holder=""
cleanup() { [ -n "$holder" ] && kill "$holder" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
# Exits 1 with the expected reason, and the other reason nowhere in its words.
expect() { # name log rc want unwanted
  if [ "$3" -ne 1 ] || ! grep -q "$4" "$2" || grep -q "$5" "$2"; then
    echo "FAIL $1 (exit $3):"; cat "$2"; fail=1
  else
    echo "ok   $1: $(cat "$2")"
  fi
}

# A port in use: the first board holds it, the second cannot have it.
"$boardbin" --stream "$stream" --host 127.0.0.182 --port 18082 > holder.log 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q "^corvanex_demo_board: 127" holder.log && break; sleep 0.1; done
if ! grep -q "^corvanex_demo_board: 127" holder.log; then cat holder.log; exit 1; fi
"$boardbin" --stream "$stream" --host 127.0.0.182 --port 18082 > inuse.log 2>&1
expect "port in use" inuse.log $? "in use" "needs root"

# Port 80 without the right to bind it.
low_port_start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$low_port_start" -le 80 ]; then
  echo "skip port 80: any user may bind it here"
elif [ "$(id -u)" -ne 0 ]; then
  "$boardbin" --stream "$stream" --host 127.0.0.183 --port 80 > denied.log 2>&1
  expect "port 80 not allowed" denied.log $? "needs root or the bind capability" "in use"
elif command -v setpriv >/dev/null; then
  cp "$boardbin" "$stream" "$work/" && chmod 755 "$work" "$work/$(basename "$boardbin")" && chmod 644 "$work/$(basename "$stream")"
  chmod o+x "$(dirname "$work")" 2>/dev/null
  setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
    "$work/$(basename "$boardbin")" --stream "$work/$(basename "$stream")" --host 127.0.0.183 --port 80 > denied.log 2>&1
  expect "port 80 not allowed" denied.log $? "needs root or the bind capability" "in use"
else
  echo "skip port 80: no setpriv to drop root"
fi
exit $fail
