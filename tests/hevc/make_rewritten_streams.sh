#!/bin/bash
# x265 corpus streams with header-only tools switched on by rewriting their
# PPS and slice headers (slice data untouched), and FFmpeg's framemd5 of each
# rewritten file. Usage: make_rewritten_streams.sh SOURCE_DIR OUT_DIR REWRITER
# Each case is "name source tools"; logs stay in OUT_DIR/*.log.
set -u
src=$1 out=$2 tool=$3
mkdir -p "$out"
cases=(
    "extra2 x265_main10 extra2"
    "extra7 x265_main_ra extra7"
    "output x265_main_ra output"
    "ext x265_main10 ext"
    "chromaqp x265_main10 chromaqp"
    "deblock x265_main10 deblock"
    "deblock8 x265_main_ra deblock"
    "all x265_tools extra1,output,ext,chromaqp,deblock"
)
status=0
for c in "${cases[@]}"; do
    read -r name stream tools <<< "$c"
    log="$out/$name.log"
    if ! "$tool" "$src/tests/data/hevc/$stream.hevc" "$out/$name.hevc" "$tools" > "$log" 2>&1; then
        echo "rewrite failed: $name (see $log)"
        status=1
        continue
    fi
    if ! ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$out/$name.hevc" -fps_mode passthrough \
            -f framemd5 "$out/$name.framemd5" >> "$log" 2>&1 || [ -s "$log" ]; then
        echo "ffmpeg failed or complained: $name (see $log)"
        status=1
    fi
done
exit $status
