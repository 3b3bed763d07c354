#!/bin/sh
# Streams for the shell tests, made by Debian's ffmpeg: full-range H.264 with
# access-unit delimiters (the local board cuts units at them), and FFmpeg's own
# decode of each as raw yuv420p for the picture oracles.
set -e
out="$1"
mkdir -p "$out"
enc() { # name source-filter seconds [codec]
  if [ ! -s "$out/$1.h264" ]; then
    ffmpeg -v error -nostdin -y -f lavfi -i "$2" -t "$3" -c:v libx264 -preset veryfast -g 25 -bf 0 \
      -pix_fmt yuvj420p -color_range pc -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb \
      -f h264 "$out/$1.h264.tmp"
    mv "$out/$1.h264.tmp" "$out/$1.h264"
  fi
  [ "${4:-}" = "noraw" ] && return 0
  if [ ! -s "$out/$1.yuv" ]; then
    ffmpeg -v error -nostdin -y -i "$out/$1.h264" -f rawvideo -pix_fmt yuvj420p "$out/$1.yuv.tmp"
    mv "$out/$1.yuv.tmp" "$out/$1.yuv"
  fi
}
enc live_320x240 "testsrc2=s=320x240:r=25" 4
enc flat_320x240 "color=c=0x5a5a5a:s=320x240:r=25" 2
enc big_1920x1080 "testsrc2=s=1920x1080:r=25" 1 noraw
# Limited range (yuv420p), which the H.264 path refuses picture by picture.
if [ ! -s "$out/limited_320x240.h264" ]; then
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=320x240:r=25" -t 1 -c:v libx264 -preset veryfast -g 25 -bf 0 \
    -pix_fmt yuv420p -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb -f h264 "$out/limited_320x240.h264.tmp"
  mv "$out/limited_320x240.h264.tmp" "$out/limited_320x240.h264"
fi
if [ ! -s "$out/live_320x240.h265" ]; then
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=320x240:r=25" -t 2 -c:v libx265 -preset veryfast -g 25 -bf 0 \
    -x265-params aud=1:repeat-headers=1:open-gop=0:log-level=error -f hevc "$out/live_320x240.h265.tmp"
  mv "$out/live_320x240.h265.tmp" "$out/live_320x240.h265"
fi
[ -s "$out/live_320x240.framemd5" ] || ffmpeg -v error -nostdin -y -i "$out/live_320x240.h264" -f framemd5 "$out/live_320x240.framemd5"
exit 0
