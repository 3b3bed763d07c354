#!/bin/sh
# Streams for the live tests, made by Debian's ffmpeg with access-unit
# delimiters so the local board can cut units without a parser.
set -e
out="$1"
mkdir -p "$out"
[ -s "$out/live_h264.h264" ] || ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -t 3 \
  -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuvj420p -color_range pc \
  -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb,filter_units=remove_types=6 -f h264 "$out/live_h264.h264"
[ -s "$out/live_h265.h265" ] || ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -t 2 \
  -c:v libx265 -preset veryfast -g 25 -bf 0 \
  -x265-params aud=1:repeat-headers=1:open-gop=0:log-level=error -f hevc "$out/live_h265.h265"
[ -s "$out/live_h264.framemd5" ] || ffmpeg -v error -y -i "$out/live_h264.h264" -f framemd5 "$out/live_h264.framemd5"
exit 0
