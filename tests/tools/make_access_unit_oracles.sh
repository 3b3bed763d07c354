#!/bin/bash
# FFmpeg's access units of real H.265 streams, as its parser cuts them for the
# raw H.265 demuxer: the corpus streams and a few x265 streams with
# delimiters, repeated headers and several slices per picture.
#   <out>/list.txt          one stream path a line
#   <out>/<name>.packets    "<size>,<pos>" per packet (ffprobe)
#   <out>/log/<name>.log    what each encoder and ffprobe said
# usage: make_access_unit_oracles.sh SOURCE_DIR OUT_DIR
set -u
src="$1"
out="$2"
mkdir -p "$out/log"
# Made once per build tree: later runs return at once unless this script changed.
stamp="$out/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then
    echo "up to date in $out"
    exit 0
fi
rm -f "$stamp"
: > "$out/list.txt.part"
status=0
fail() {
    echo "failed: $1 (see $out/log/$1.log)"
    status=1
}
enc() {  # name x265-options...
    local name="$1" log="$out/log/$1.log"
    shift
    : > "$log"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=256x144:rate=25" -frames:v 24 -pix_fmt yuv420p \
        -strict -1 "$out/$name.y4m" >> "$log" 2>&1 &&
    timeout 120 x265 --input "$out/$name.y4m" --preset superfast --no-info "$@" -o "$out/$name.hevc" \
        < /dev/null >> "$log" 2>&1 || fail "$name"
    rm -f "$out/$name.y4m"
}
enc aud --aud --bframes 3
enc headers --repeat-headers --keyint 8 --bframes 2 --hrd --vbv-maxrate 400 --vbv-bufsize 400
enc slices --slices 3 --ctu 32 --aud --repeat-headers --keyint 12
enc temporal --temporal-layers --bframes 3 --aud
for f in "$src"/tests/data/hevc/*.hevc "$out"/*.hevc; do
    [ -f "$f" ] || continue
    name=$(basename "$f" .hevc)
    ffprobe -v error -show_entries packet=size,pos -of csv=p=0 "$f" > "$out/$name.packets" 2>> "$out/log/$name.log" &&
        [ -s "$out/$name.packets" ] || { fail "$name"; continue; }
    echo "$f" >> "$out/list.txt.part"
done
mv "$out/list.txt.part" "$out/list.txt"
[ $status = 0 ] && touch "$stamp"
exit $status
