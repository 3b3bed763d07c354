#!/bin/bash
# Reference-structure streams from the test stream writer and FFmpeg's
# framemd5 of each. Usage: make_inter_streams.sh OUT_DIR WRITER.
# Logs stay in OUT_DIR/*.log.
set -u
out=$1 writer=$2
mkdir -p "$out"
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
done
exit $status
