#!/bin/sh
# Makes small H.264 / H.265 elementary-stream fixtures with Debian's ffmpeg
# (libx264, libx265) and the x265 command-line encoder.
#
# Usage: make_streams.sh OUTDIR [--large]
#
# All streams: 176x144, 25 fps, 30 frames of testsrc2, closed GOP of 10
# (key frames at 0, 10, 20), Annex B, no access-unit delimiters.
#   h264_single.h264  libx264, 1 slice, 2 B-frames; x264's long info SEI (> 100 bytes) in the first
#                     access unit; SPS/PPS repeated at every IDR.
#   h264_multi.h264   libx264, 4 slices per picture; x264's SEI removed, one short user-data SEI
#                     (h264_metadata sei_user_data, < 100 bytes) in the first access unit.
#   h265_single.h265  libx265, 1 slice, info=0 (no version SEI), max-cll=1000,400 (a short prefix SEI);
#                     VPS/SPS/PPS repeated at every key frame (IDR_N_LP).
#   h265_multi.h265   libx265, 3 slices per picture, x265's long version SEI.
#   h265_x265.h265    x265 CLI, 1 slice, parameter sets and long version SEI only in front of
#                     the first picture (no repeated headers).
# With --large also (for benchmarks, 1920x1080, 60 frames, GOP 30):
#   h264_1080p.h264, h265_1080p.h265, h264_full_1080p.h264 (full range, 120 frames)
#
# Idempotent: a file that already exists is kept; files appear atomically
# (written under a temporary name, then renamed), and concurrent runs for the
# same OUTDIR serialise on OUTDIR/.lock.
set -eu

out=${1:?usage: make_streams.sh OUTDIR [--large]}
large=${2:-}
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9

ff="ffmpeg -hide_banner -loglevel error -nostdin -y"
small="-f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 30 -pix_fmt yuv420p"

make() { # name command...
    name=$1
    shift
    [ -s "$out/$name" ] && return 0
    tmp="$out/.tmp.$$.$name"
    "$@" "$tmp"
    mv -f "$tmp" "$out/$name"
}

x264cmd() { # extra x264-params, extra args..., output
    params=$1
    shift
    $ff $small -c:v libx264 -preset veryfast -g 10 -keyint_min 10 -sc_threshold 0 -bf 2 \
        -x264-params "open-gop=0:$params" "$@" -f h264
}
x265cmd() { # extra x265-params, output
    params=$1
    shift
    $ff $small -c:v libx265 -preset ultrafast -g 10 -keyint_min 10 \
        -x265-params "log-level=error:open-gop=0:scenecut=0:$params" "$@" -f hevc
}
x265cli() { # output
    tmpyuv="$out/.tmp.$$.src.yuv"
    $ff $small -f rawvideo "$tmpyuv"
    x265 --log-level error --input "$tmpyuv" --input-res 176x144 --fps 25 --preset ultrafast --no-progress \
        --keyint 10 --min-keyint 10 --no-open-gop --no-scenecut --output "$1"
    rm -f "$tmpyuv"
}

make h264_single.h264 x264cmd "slices=1"
make h264_multi.h264 x264cmd "slices=4" \
    -bsf:v "filter_units=remove_types=6,h264_metadata=sei_user_data=086f3693-b7b3-4f2c-9653-21492feee5b8+corvanex"
make h265_single.h265 x265cmd "info=0:max-cll=1000,400"
make h265_multi.h265 x265cmd "slices=3"
make h265_x265.h265 x265cli

# Full-range H.264 (yuvj420p) for the decoder and player tests: 320x240, 25 fps,
# 40 frames of testsrc2, closed GOP of 10, 2 B-frames, no delimiters.
full="-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 40 -pix_fmt yuvj420p"
make h264_full.h264 $ff $full -c:v libx264 -preset veryfast -g 10 -keyint_min 10 -sc_threshold 0 -bf 2 \
    -x264-params open-gop=0 -f h264

if [ "$large" = "--large" ]; then
    big="-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 60 -pix_fmt yuv420p"
    make h264_1080p.h264 $ff $big -c:v libx264 -preset veryfast -g 30 -bf 2 -x264-params open-gop=0 -f h264
    make h264_full_1080p.h264 $ff -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 120 -pix_fmt yuvj420p \
        -c:v libx264 -preset veryfast -g 30 -bf 2 -x264-params open-gop=0 -f h264
    make h265_1080p.h265 $ff $big -c:v libx265 -preset ultrafast -g 30 \
        -x265-params log-level=error:open-gop=0:info=0 -f hevc
fi
