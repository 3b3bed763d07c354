#!/bin/bash
# x265 corpus streams with header-only tools switched on by rewriting their
# PPS and slice headers (slice data untouched), and FFmpeg's framemd5 of each
# rewritten file. Usage: make_rewritten_streams.sh SOURCE_DIR OUT_DIR REWRITER
# Each case is "name source tools"; logs stay in OUT_DIR/*.log.
set -u
src=$1 out=$2 tool=$3
mkdir -p "$out"
# Made once per build tree: later runs return at once unless this script or the rewriter changed.
stamp="$out/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] && [ "$stamp" -nt "$tool" ]; then
    echo "up to date in $out"
    exit 0
fi
rm -f "$stamp"
cases=(
    "extra2 x265_main10 extra2"
    "extra7 x265_main_ra extra7"
    "output x265_main_ra output"
    "ext x265_main10 ext"
    "chromaqp x265_main10 chromaqp"
    "deblock x265_main10 deblock"
    "deblock8 x265_main_ra deblock"
    "all x265_tools extra1,output,ext,chromaqp,deblock"
    "scaling8 sl8 scaling"
    "scaling10 sl10 scaling,deblock"
)
status=0
# Sources with scaling lists enabled in the SPS (default lists), for PPS lists.
for depth in 8 10; do
    pf=yuv420p
    [ "$depth" = 10 ] && pf=yuv420p10le
    if ! { ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=320x192:rate=25" -frames:v 12 \
               -pix_fmt $pf -f yuv4mpegpipe -strict -1 - |
           timeout 120 x265 --input - --y4m --preset superfast --no-info --output-depth $depth --keyint 6 \
               --bframes 2 --scaling-list default -o "$out/sl$depth.src.hevc"; } > "$out/sl$depth.src.log" 2>&1; then
        echo "x265 failed: sl$depth (see $out/sl$depth.src.log)"
        status=1
    fi
    ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$out/sl$depth.src.hevc" -fps_mode passthrough \
        -f framemd5 "$out/sl$depth.src.framemd5" >> "$out/sl$depth.src.log" 2>&1 || status=1
done
for c in "${cases[@]}"; do
    read -r name stream tools <<< "$c"
    log="$out/$name.log"
    in="$src/tests/data/hevc/$stream.hevc"
    [ -f "$in" ] || in="$out/$stream.src.hevc"
    if ! "$tool" "$in" "$out/$name.hevc" "$tools" > "$log" 2>&1; then
        echo "rewrite failed: $name (see $log)"
        status=1
        continue
    fi
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$out/$name.hevc" -fps_mode passthrough \
            -f framemd5 "$out/$name.framemd5" >> "$log" 2>&1 || [ -s "$log" ]; then
        echo "ffmpeg failed or complained: $name (see $log)"
        status=1
    fi
done
[ $status = 0 ] && touch "$stamp"
exit $status
