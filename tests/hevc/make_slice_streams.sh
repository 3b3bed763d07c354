#!/bin/bash
# PCM streams with several slices, slice segments, tiles and WPP from the test
# stream writer; FFmpeg's framemd5 of each (one thread), and for the WPP
# streams without SAO FFmpeg's framemd5 again with four slice threads, which
# follow the entry points (<name>.wpp.framemd5; with SAO next to slices that
# start mid-row FFmpeg's threads filter differently from its one thread);
# libde265's reconstruction of each (<name>.d265.yuv) as the second oracle.
# Usage: make_slice_streams.sh OUT_DIR WRITER. Logs stay in OUT_DIR/*.log.
set -u
out=$1 writer=$2
mkdir -p "$out"
rm -f "$out"/*.hevc "$out"/*.framemd5 "$out"/*.yuv
"$writer" "$out" > "$out/writer.log" 2>&1 || { echo "writer failed (see $out/writer.log)"; exit 1; }
status=0
md5() {  # md5 STREAM OUT THREAD_ARGS...
    local f=$1 o=$2 b
    b=$(basename "$o" .framemd5)
    shift 2
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y "$@" -i "$f" -fps_mode passthrough \
            -f framemd5 "$o" > "$out/$b.log" 2>&1 || [ -s "$out/$b.log" ]; then
        echo "ffmpeg failed or complained: $b (see $out/$b.log)"
        status=1
    fi
}
for f in "$out"/*.hevc; do
    b=$(basename "$f" .hevc)
    md5 "$f" "$out/$b.framemd5" -threads 1
    case $b in
        wpp_*_sao* | wpp_*_entry_points*) ;;
        wpp_*) md5 "$f" "$out/$b.wpp.framemd5" -threads 4 -thread_type slice ;;
    esac
    libde265-dec265 -q -t 0 -o "$out/$b.d265.yuv" "$f" > "$out/$b.d265.log" 2>&1 || status=1
done
exit $status
