#!/bin/sh
# Decodes every DIR/<case>.svac3 with the decoder's tool, on the calling thread
# and with a worker, and compares the pictures with DIR/<case>.yuv.
#   decode_expected.sh SVAC3_DECODE DIR
set -eu
dec=$1
dir=$2
status=0
found=0
for s in "$dir"/*.svac3; do
  [ -e "$s" ] || continue
  found=1
  name=${s%.svac3}
  for t in 0 1; do
    out="$name.threads$t.out.yuv"
    # --max keeps the tool from sizing its pictures for the largest format.
    if ! "$dec" --quiet --max 256x256 --threads "$t" -o "$out" "$s"; then
      echo "FAIL: $(basename "$s") --threads $t: decoder failed"
      status=1
    elif ! cmp "$out" "$name.yuv"; then
      echo "FAIL: $(basename "$s") --threads $t: pictures differ"
      status=1
    else
      echo "ok: $(basename "$s") --threads $t"
    fi
  done
done
[ "$found" = 1 ] || { echo "FAIL: no streams in $dir"; exit 1; }
exit $status
