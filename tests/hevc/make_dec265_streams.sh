#!/bin/bash
# x265 configurations where FFmpeg 5.1 departs from the standard (transquant
# bypass with SAO; CTU 16 with deblocking and SAO), 8 and 10 bit at several
# sizes, each with libde265's reconstruction as the oracle.
# Usage: make_dec265_streams.sh OUT_DIR. Writes OUT_DIR/<name>.hevc, <name>.yuv
# (planar, 16-bit little-endian samples above 8 bit), list.txt ("name width
# height depth ffmpeg-differs", the last 1 where FFmpeg's decode differs from
# libde265's) and a log per stream.
set -u
out=$1
mkdir -p "$out"
# Made once per build tree: later runs return at once unless this script changed.
stamp="$out/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then
    echo "up to date in $out"
    exit 0
fi
rm -f "$stamp"
: > "$out/list.txt.part"
status=0
move="scroll=h=0.013:v=0.007,noise=alls=10:allf=t"
enc() {  # name size frames depth preset x265-options...
    local name="$1" size="$2" frames="$3" depth="$4" preset="$5"
    shift 5
    local pf=yuv420p log="$out/$name.log"
    [ "$depth" = 10 ] && pf=yuv420p10le
    : > "$log"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -vf "$move" \
        -pix_fmt $pf -strict -1 "$out/$name.y4m" >> "$log" 2>&1 &&
    timeout 120 x265 --input "$out/$name.y4m" --output-depth "$depth" --preset $preset --no-info "$@" \
        -o "$out/$name.hevc" < /dev/null >> "$log" 2>&1 &&
    timeout 120 libde265-dec265 -q -t 0 -o "$out/$name.yuv" "$out/$name.hevc" >> "$log" 2>&1
    local rc=$?
    rm -f "$out/$name.y4m"
    if [ $rc != 0 ]; then
        echo "failed: $name (see $log)"
        status=1
        return
    fi
    local differs=0
    ffmpeg -nostdin -v error -threads 1 -i "$out/$name.hevc" -f rawvideo -pix_fmt $pf "$out/$name.ff.yuv" \
        >> "$log" 2>&1 || status=1
    cmp -s "$out/$name.ff.yuv" "$out/$name.yuv" || differs=1
    rm -f "$out/$name.ff.yuv"
    echo "$name ${size%x*} ${size#*x} $depth $differs" >> "$out/list.txt.part"
}
for depth in 8 10; do
    for size in 200x120 352x288 416x240; do
        for preset in superfast medium; do
            enc culossless_sao_${preset}_${depth}_$size $size 6 $depth $preset --cu-lossless --qp 12 --bframes 2
            enc ctu16_lf_${preset}_${depth}_$size $size 6 $depth $preset --ctu 16 --bframes 2
        done
    done
done
mv "$out/list.txt.part" "$out/list.txt"
[ $status = 0 ] && touch "$stamp"
exit $status
