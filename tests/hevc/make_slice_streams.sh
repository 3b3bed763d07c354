#!/bin/bash
# PCM streams with several slices, slice segments, tiles and WPP from the test
# stream writer; FFmpeg's framemd5 of each (one thread; its slice threads
# filter some slice boundaries differently), libde265's reconstruction of each
# (<name>.d265.yuv) as the second oracle, and libde265's check of every entry
# point against where its substream ends (wrong only in the streams named so).
# Usage: make_slice_streams.sh OUT_DIR WRITER. Logs stay in OUT_DIR/*.log.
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
    libde265-dec265 -q -t 0 -o "$out/$b.d265.yuv" "$f" > "$out/$b.d265.log" 2>&1 || status=1
    # libde265 checks each entry point against where its substream ends.
    bad=0
    grep -q "Incorrect entry-point" "$out/$b.d265.log" && bad=1
    case $b in
        *_entry_points*) want=1 ;;
        *) want=0 ;;
    esac
    if [ $bad != $want ]; then
        echo "libde265 on the entry points of $b: wrong $bad, expected $want (see $out/$b.d265.log)"
        status=1
    fi
done
[ $status = 0 ] && touch "$stamp"
exit $status
