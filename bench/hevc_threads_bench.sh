#!/bin/bash
# hevc_decoder against FFmpeg on 1080p x265 streams (8 and 10 bit, preset
# medium), one run each on the same files: frames per second from the wall
# clock and the peak memory, both from /usr/bin/time -v. The decoder is created
# for 1920x1088 pictures (it sizes every buffer for the creation maximum).
#   thread type 0             vs ffmpeg -threads 1
#   thread type 0, portable   vs ffmpeg -cpuflags 0 -threads 1 (portable against portable)
#   thread type 1             vs ffmpeg -threads 4 (frame threads)
#   thread type 1             vs thread type 0
# usage: hevc_threads_bench.sh BUILD_DIR [WORK_DIR] [FRAMES]
set -eu
build="$1"
work="${2:-$build/bench/hevc_threads}"
frames="${3:-120}"
tool="$build/tools/hevc_decode/hevc_decode"
mkdir -p "$work"

make_stream() {  # name depth
    local out="$work/$1.hevc"
    [ -s "$out" ] && return
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
        -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe -strict -1 - |
        x265 --input - --y4m --preset medium --no-info --log-level error -D "$2" -o "$out" >/dev/null 2>&1
}

# Prints "seconds peakKB" of one command.
measure() {
    local log="$work/time.log"
    /usr/bin/time -v "$@" >/dev/null 2>"$log"
    local wall kb
    wall=$(grep "Elapsed (wall clock)" "$log" | awk '{print $NF}' | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    kb=$(grep "Maximum resident set size" "$log" | awk '{print $NF}')
    echo "$wall $kb"
}

row() {  # label frames cmd...
    local label="$1" n="$2"
    shift 2
    local secs kb fps
    read -r secs kb < <(measure "$@")
    fps=$(awk -v n="$n" -v t="$secs" 'BEGIN { printf "%.3f", n / t }')
    printf '| %-44s | %7.1f | %7d |\n' "$label" "$fps" "$((kb / 1024))"
    echo "$label $fps" >> "$work/fps.txt"
}

fps_of() {  # the fps recorded under exactly this label
    awk -v l="$1" '{ v = $NF; $NF = ""; sub(/ $/, ""); if ($0 == l) x = v } END { print x }' "$work/fps.txt"
}

ratio() {  # label a b  (a / b of the fps recorded under those labels)
    local a b
    a=$(fps_of "$2")
    b=$(fps_of "$3")
    printf '| %-44s | %5.2f |\n' "$1" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
}

make_stream b8 8
make_stream b10 10
: > "$work/fps.txt"
echo "host: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "streams: 1920x1080, $frames frames, x265 --preset medium (8 and 10 bit)"
for s in b8 b10; do
    f="$work/$s.hevc"
    dec=("$tool" --bench --max 1920x1088)
    echo
    echo "$s: $(stat -c %s "$f") bytes"
    echo
    echo "| run                                          |     fps | peak MB |"
    echo "|----------------------------------------------|---------|---------|"
    row "$s hevc_decoder thread type 0" "$frames" "${dec[@]}" --threads 0 "$f"
    row "$s ffmpeg -threads 1" "$frames" ffmpeg -nostdin -threads 1 -i "$f" -f null -
    row "$s hevc_decoder thread type 0 portable" "$frames" "${dec[@]}" --threads 0 --portable "$f"
    row "$s ffmpeg -cpuflags 0 -threads 1" "$frames" ffmpeg -nostdin -cpuflags 0 -threads 1 -i "$f" -f null -
    row "$s hevc_decoder thread type 1" "$frames" "${dec[@]}" --threads 1 "$f"
    row "$s ffmpeg -threads 4" "$frames" ffmpeg -nostdin -threads 4 -i "$f" -f null -
    echo
    echo "| ratio (fps)                                  |       |"
    echo "|----------------------------------------------|-------|"
    ratio "type 0 / ffmpeg -threads 1" "$s hevc_decoder thread type 0" "$s ffmpeg -threads 1"
    ratio "type 0 portable / ffmpeg -cpuflags 0" "$s hevc_decoder thread type 0 portable" "$s ffmpeg -cpuflags 0 -threads 1"
    ratio "type 1 / ffmpeg -threads 4" "$s hevc_decoder thread type 1" "$s ffmpeg -threads 4"
    ratio "type 1 / type 0" "$s hevc_decoder thread type 1" "$s hevc_decoder thread type 0"
done
