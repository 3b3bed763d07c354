#!/bin/sh
# Fixture data of the watermark tests, made in the build tree:
#   marked_960x544.yuv        4 pictures, V plane marked with "$TEXT" (seeds: WatermarkSeeds.h)
#   marked_960x544.h264       the same, lossless H.264 (libx264 -qp 0, with access unit delimiters)
#   marked_960x544_dec.yuv    FFmpeg's decode of it
#   marked_960x544_full.h264  the same pictures as full-range 4:2:0 (yuvj420p, the live player's format),
#                             lossless; the samples are taken as they are, not range-converted
#   testsrc2_960x544.yuv, mandelbrot_960x544.yuv: unmarked natural pictures, 4 each
# usage: make_watermark_data.sh <make_marked_frames> <out dir>
set -eu
tool=$1
out=$2
TEXT="Corvanex live watermark"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
"$tool" "$out/marked_960x544.yuv" 960 544 4 "$TEXT"
ff -f rawvideo -pix_fmt yuv420p -s 960x544 -r 25 -i "$out/marked_960x544.yuv" \
   -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -x264-params aud=1 -f h264 "$out/marked_960x544.h264"
ff -i "$out/marked_960x544.h264" -f rawvideo -pix_fmt yuv420p "$out/marked_960x544_dec.yuv"
ff -f rawvideo -pix_fmt yuvj420p -s 960x544 -r 25 -i "$out/marked_960x544.yuv" \
   -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuvj420p -color_range pc -x264-params aud=1 \
   -f h264 "$out/marked_960x544_full.h264"
ff -f lavfi -i testsrc2=size=960x544:rate=25 -frames:v 4 -f rawvideo -pix_fmt yuv420p "$out/testsrc2_960x544.yuv"
ff -f lavfi -i mandelbrot=size=960x544:rate=25 -frames:v 4 -f rawvideo -pix_fmt yuv420p "$out/mandelbrot_960x544.yuv"
