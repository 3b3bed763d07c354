#!/bin/sh
# Makes all-PCM .svac3 test files with their source YUV, for file playback and
# decoder tests: OUTDIR/<name>.yuv (the pictures) and OUTDIR/<name>.svac3.
#   make_svac3_files.sh SVAC3ENC_YUV OUTDIR
set -eu
enc=$1
out=$2
mkdir -p "$out"
make_one() {  # name WxH frames [patch rows]
  name=$1 size=$2 frames=$3 patch=${4:-0}
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
    -pix_fmt yuv420p -f rawvideo "$out/$name.yuv"
  "$enc" -s "$size" -n "$frames" --patch-rows "$patch" "$out/$name.yuv" "$out/$name.svac3"
}
make_one pcm_352x288 352x288 5
make_one pcm_114x114 114x114 3
make_one pcm_1280x720 1280x720 2
make_one pcm_640x480_patches 640x480 3 4
