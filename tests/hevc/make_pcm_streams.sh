#!/bin/bash
# PCM streams from the test stream writer and FFmpeg's framemd5 of each; for
# the streams with SAO also libde265's reconstruction (<name>.d265.yuv), the
# oracle where FFmpeg 5.1 departs from the standard (SAO next to PCM samples
# kept out of the loop filters; CTB 16 with deblocking and SAO).
# Usage: make_pcm_streams.sh OUT_DIR WRITER. Logs stay in OUT_DIR/*.log.
set -u
out=$1 writer=$2
mkdir -p "$out"
# Made once per build tree: later runs return at once unless this script or the writer changed.
stamp="$out/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] && [ "$stamp" -nt "$writer" ]; then
    echo "up to date in $out"
    exit 0
fi
rm -f "$stamp"
rm -f "$out"/*.hevc "$out"/*.framemd5
"$writer" "$out" > "$out/writer.log" 2>&1 || { echo "writer failed (see $out/writer.log)"; exit 1; }
status=0
for f in "$out"/*.hevc; do
    b=$(basename "$f" .hevc)
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$f" -fps_mode passthrough \
            -f framemd5 "$out/$b.framemd5" > "$out/$b.log" 2>&1 || [ -s "$out/$b.log" ]; then
        echo "ffmpeg failed or complained: $b (see $out/$b.log)"
        status=1
    fi
    case $b in
        *_sao*) libde265-dec265 -q -t 0 -o "$out/$b.d265.yuv" "$f" >> "$out/$b.log" 2>&1 || status=1 ;;
    esac
done
[ $status = 0 ] && touch "$stamp"
exit $status
