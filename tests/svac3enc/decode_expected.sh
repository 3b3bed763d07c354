#!/bin/sh
# Decodes every DIR/<case>.svac3 with the decoder's tool in every way it can be
# driven (on the calling thread and with workers; through the byte-stream entry
# point whole and fed in chunks, and through the access-unit entry point; in
# decode and in display order; with the SIMD kernels and the portable ones) and
# compares the pictures with DIR/<case>.yuv.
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
  # The case's output size ends its name (<case>_WxH); --max sizes the tool's
  # pictures for the coded size, not for the largest format it could meet.
  size=${name##*_}
  w=${size%x*}
  h=${size#*x}
  max="$(( (w + 31) / 32 * 32 > 256 ? (w + 31) / 32 * 32 : 256 ))x$(( (h + 15) / 16 * 16 > 256 ? (h + 15) / 16 * 16 : 256 ))"
  for mode in "--threads 0" "--threads 1" "--threads 1 --workers 3" \
              "--threads 0 --au" "--threads 1 --au" \
              "--threads 0 --chunk 1" "--threads 1 --chunk 1" "--threads 0 --chunk 4093" \
              "--threads 1 --chunk 4093" "--threads 0 --order display" \
              "--threads 1 --order display --chunk 997" "--threads 0 --portable" \
              "--threads 1 --portable --au"; do
    out="$name.out.yuv"
    rm -f "$out"
    # shellcheck disable=SC2086
    if ! "$dec" --quiet --max "$max" $mode -o "$out" "$s"; then
      echo "FAIL: $(basename "$s") $mode: decoder failed"
      status=1
    elif ! cmp "$out" "$name.yuv"; then
      echo "FAIL: $(basename "$s") $mode: pictures differ"
      status=1
    else
      echo "ok: $(basename "$s") $mode"
    fi
    rm -f "$out"
  done
done
[ "$found" = 1 ] || { echo "FAIL: no streams in $dir"; exit 1; }
exit $status
