#!/bin/sh
# Decodes every DIR/<case>.svac3 with the decoder's tool, on the calling thread
# and with a worker, fed whole, by access unit and in small chunks, and
# compares the pictures with DIR/<case>.yuv.
#   decode_expected.sh SVAC3_DECODE DIR [MAX_WxH]
set -eu
dec=$1
dir=$2
# --max keeps the tool from sizing its pictures for the largest format.
max=${3:-256x256}
status=0
found=0
for s in "$dir"/*.svac3; do
  [ -e "$s" ] || continue
  found=1
  name=${s%.svac3}
  for t in 0 1; do
    for feed in whole au chunk; do
      case $feed in
        whole) extra= ;;
        au) extra=--au ;;
        chunk) extra="--chunk 777" ;;
      esac
      out="$name.threads$t.$feed.out.yuv"
      # shellcheck disable=SC2086
      if ! "$dec" --quiet --max "$max" --threads "$t" $extra -o "$out" "$s"; then
        echo "FAIL: $(basename "$s") --threads $t $feed: decoder failed"
        status=1
      elif ! cmp "$out" "$name.yuv"; then
        echo "FAIL: $(basename "$s") --threads $t $feed: pictures differ"
        status=1
      else
        echo "ok: $(basename "$s") --threads $t $feed"
      fi
      rm -f "$out"
    done
  done
done
[ "$found" = 1 ] || { echo "FAIL: no streams in $dir"; exit 1; }
exit $status
