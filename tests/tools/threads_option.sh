#!/bin/bash
# A decoding tool's --threads is the thread type: 0 and 1 are taken, any other
# value (a worker count among them) is refused with exit status 2 and a message
# saying so, before any input is read.
# Usage: threads_option.sh TOOL WORKDIR
set -u
tool="$1" work="$2"
mkdir -p "$work" || exit 1
: > "$work/empty.bin"
fail=0
for value in 0 1; do
  out=$("$tool" --threads "$value" "$work/empty.bin" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || ! grep -q "^0 pictures" <<<"$out"; then
    echo "FAIL: --threads $value: exit $rc, output:"; head -5 <<<"$out"; fail=1
  fi
done
for value in 2 4 -1 01 one ""; do
  out=$("$tool" --threads "$value" "$work/missing.bin" 2>&1)
  rc=$?
  if [ $rc -ne 2 ]; then
    echo "FAIL: --threads '$value': exit $rc, not 2"; fail=1
  fi
  if ! grep -qF -- "--threads takes the thread type, 0 or 1, not \"$value\"" <<<"$out"; then
    echo "FAIL: --threads '$value': no message about the thread type; output:"; head -5 <<<"$out"; fail=1
  fi
done
exit $fail
