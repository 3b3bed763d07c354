#!/bin/sh
# Writes the SVAC3 stream kinds the playback tests play, and the decode tool's
# pictures of each (the oracle): OUTDIR/<kind>.svac3 and OUTDIR/<kind>.ref.yuv,
# planar 4:2:0 in display order, with the tool's log in OUTDIR/<kind>.log.
#   make_svac3_kinds.sh SVAC3_STREAM_KINDS SVAC3_DECODE OUTDIR
set -eu
kinds=$1
decode=$2
out=$3
mkdir -p "$out"
"$kinds" "$out"
"$kinds" --list > "$out/kinds.txt"
for s in "$out"/*.svac3; do
  base=${s%.svac3}
  if ! "$decode" --order display -o "$base.ref.yuv" "$s" > "$base.md5" 2> "$base.log"; then
    echo "svac3_decode failed on $s, see $base.log" >&2
    exit 1
  fi
done
