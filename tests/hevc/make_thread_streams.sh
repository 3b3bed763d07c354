#!/bin/bash
# Streams for the worker-pool tests, made by x265 at test time, with FFmpeg's
# per-picture MD5s as the oracle:
#   <gen>/slices<N>_wpp.hevc   N = 2..8 slices per picture (x265 3.5 makes several slices only
#                       with wavefront rows on)
#   <gen>/nowpp_ctu<S>.hevc    one slice without wavefront rows, CTBs of S = 16, 32, 64
#   <gen>/simul_a.hevc, <gen>/simul_b.hevc   two streams with identical options and fixed GOPs, which
#                       the two-layer test joins into one simulcast stream
#   <gen>/<name>.framemd5  FFmpeg's decode of each single-layer stream
# usage: make_thread_streams.sh SOURCE_DIR GEN_DIR
set -eu
src="$1"
gen="$2"
mkdir -p "$gen"
exec 9>"$gen/.lock"
flock 9
stamp="$gen/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then
    exit 0
fi
source_yuv() {  # size frames source
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$3=size=$1:rate=25" -frames:v "$2" \
        -pix_fmt yuv420p -f yuv4mpegpipe -strict -1 -
}
logs="$gen/log"  # what x265 and FFmpeg said, a file per stream
mkdir -p "$logs"
enc() {  # name size frames source x265-options...
    local name="$1" size="$2" frames="$3" srcname="$4" log="$logs/$1.log"
    shift 4
    : > "$log"
    source_yuv "$size" "$frames" "$srcname" 2>> "$log" |
        timeout 120 x265 --input - --y4m --preset superfast --no-info --log-level error "$@" \
            -o "$gen/$name.hevc" >> "$log" 2>&1 || { echo "failed: $name (see $log)"; exit 1; }
}
md5s() {
    local log="$logs/$(basename "$1" .hevc).log"
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$1" -fps_mode passthrough -f framemd5 - \
        > "${1%.hevc}.framemd5" 2>> "$log" || { echo "failed: FFmpeg on $1 (see $log)"; exit 1; }
}
# 15 CTB rows of 32: every slice count up to 8 fits.
for n in 2 3 4 5 6 7 8; do
    enc "slices${n}_wpp" 640x480 10 testsrc2 --ctu 32 --slices "$n" --bframes 2 --keyint 5
done
for s in 16 32 64; do
    enc "nowpp_ctu$s" 640x480 10 testsrc2 --ctu "$s" --no-wpp --bframes 2 --keyint 5
done
# Two streams, same options and size, fixed GOPs: their parameter sets are identical.
gop=(--b-adapt 0 --bframes 2 --no-scenecut --keyint 6 --min-keyint 6 --no-open-gop --ctu 32)
enc simul_a 352x288 12 testsrc2 "${gop[@]}"
enc simul_b 352x288 12 smptehdbars "${gop[@]}"
for f in "$gen"/slices*.hevc "$gen"/nowpp*.hevc "$gen"/simul_a.hevc "$gen"/simul_b.hevc; do
    md5s "$f"
done
touch "$stamp"
