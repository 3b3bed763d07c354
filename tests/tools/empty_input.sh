#!/bin/bash
# A decoding tool given an empty file (and a file of zero bytes too short for a
# start code) ends at once with no picture, in every feeding mode.
# Usage: empty_input.sh TOOL WORKDIR MODE... (a mode is the options of one run, "" for none)
set -u
tool="$1" work="$2"
shift 2
mkdir -p "$work" || exit 1
: > "$work/empty.bin"
printf '\0\0' > "$work/short.bin"
fail=0
for input in empty.bin short.bin; do
  for mode in "$@"; do
    # shellcheck disable=SC2086
    out=$(timeout 20 "$tool" "$work/$input" $mode 2>&1)
    rc=$?
    if [ $rc -eq 124 ]; then
      echo "FAIL: $input ${mode:-(whole file)}: still running after 20 s"; fail=1; continue
    fi
    if ! grep -q "^0 pictures" <<<"$out"; then
      echo "FAIL: $input ${mode:-(whole file)}: exit $rc, output:"; head -5 <<<"$out"; fail=1
    fi
  done
done
exit $fail
