#!/bin/bash
# The speed figure of hevc_decoder against FFmpeg, all on the same files: two
# 1920x1080 x265 streams (8 and 10 bit, preset medium, FRAMES frames, 300 by
# default), the fps / peak-memory table and ratios of hevc_threads_bench.sh
# (thread type 0 vs ffmpeg -threads 1, thread type 1 vs ffmpeg -threads 4),
# then valgrind --tool=callgrind instruction counts of the single-thread
# decode of each stream with its five hottest functions (inclusive of nothing:
# self cost).
# usage: hevc_speed_bench.sh BUILD_DIR [WORK_DIR] [FRAMES]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
work="${2:-$build/bench/hevc_speed}"
frames="${3:-300}"
tool="$build/tools/hevc_decode/hevc_decode"
mkdir -p "$work"

"$here/hevc_threads_bench.sh" "$build" "$work" "$frames"

echo
echo "callgrind, hevc_decoder thread type 0 with SIMD (self instructions)"
for s in b8 b10; do
    out="$work/callgrind.$s.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" "$tool" --bench --max 1920x1088 --threads 0 \
        "$work/$s.hevc" >/dev/null 2>"$work/callgrind.$s.log" &
done
wait
for s in b8 b10; do
    out="$work/callgrind.$s.out"
    total=$(callgrind_annotate "$out" 2>/dev/null | grep -m1 "PROGRAM TOTALS" | awk '{print $1}')
    echo
    echo "$s: $total instructions in all, $(awk -v t="${total//,/}" -v n="$frames" 'BEGIN { printf "%.1f M", t / n / 1e6 }') per frame"
    echo
    echo "| instructions | share | function |"
    echo "|--------------|-------|----------|"
    # callgrind_annotate splits a function by the source file of its inlined
    # lines: add those up per function.
    callgrind_annotate --auto=no "$out" 2>/dev/null | awk -v t="${total//,/}" '
        /file:function/ { go = 1; next }
        go && match($0, /^ *[0-9,]+ \( *[0-9.]+%\) +/) {
            c = $1; gsub(/,/, "", c)
            fn = substr($0, RLENGTH + 1); sub(/^[^:]*:/, "", fn); sub(/ \[[^]]*\]$/, "", fn)
            gsub(/\(anonymous namespace\)::/, "", fn); sub(/^[a-z_ ]+ /, "", fn); sub(/\(.*$/, "", fn)
            sum[fn] += c
        }
        END { for (f in sum) printf "%.0f\t%s\n", sum[f], f }' | sort -rn | head -5 |
        while IFS=$'\t' read -r count fn; do
            printf '| %14s | %5.2f %% | `%s` |\n' "$count" \
                "$(awk -v c="$count" -v t="${total//,/}" 'BEGIN { print 100 * c / t }')" "$fn"
        done
done
