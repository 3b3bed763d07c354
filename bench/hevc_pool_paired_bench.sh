#!/bin/bash
# Paired runs of hevc_decoder's worker pool against FFmpeg's frame threads on
# the same files: each round runs `ffmpeg -threads 4`, then every decode tool
# given at thread type 1 (four workers, as the program creates the decoder),
# one right after the other, so the shared machine's load falls on all alike.
# Prints per stream the median wall time, CPU time, peak memory and voluntary
# context switches of each, and FFmpeg's wall time over ours (above 1: ours is
# faster). Several tools compare builds (before / after a change).
# usage: hevc_pool_paired_bench.sh ROUNDS MAX TOOL[,TOOL...] STREAM...
#   MAX: the decoder's creation size, e.g. 1920x1088 or 3840x2160
set -eu
rounds="$1"
max="$2"
IFS=',' read -r -a tools <<< "$3"
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/paired_runs.sh"
host_line
for f in "$@"; do
    : > "$tmp/ff"
    for i in "${!tools[@]}"; do : > "$tmp/t_$i"; done
    for ((r = 0; r < rounds; r++)); do
        run "$tmp/ff" ffmpeg -nostdin -hide_banner -loglevel error -threads 4 -i "$f" -f null -
        for i in "${!tools[@]}"; do
            run "$tmp/t_$i" "${tools[$i]}" --bench --max "$max" --threads 1 "$f"
        done
    done
    ffwall=$(median 1 "$tmp/ff")
    echo
    echo "$(basename "$f"), $rounds rounds, load after $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "| decoder | wall s (median) | CPU s (median) | peak MB | voluntary switches (median) | FFmpeg wall / ours |"
    echo "|---|---|---|---|---|---|"
    printf '| ffmpeg -threads 4 | %.3f | %.3f | %d | %d | 1.00 |\n' "$ffwall" "$(median 2 "$tmp/ff")" \
        "$(median_mb "$tmp/ff")" "$(median 4 "$tmp/ff" | cut -d. -f1)"
    for i in "${!tools[@]}"; do
        w=$(median 1 "$tmp/t_$i")
        printf '| %s type 1 | %.3f | %.3f | %d | %d | %.2f |\n' "${tools[$i]}" "$w" "$(median 2 "$tmp/t_$i")" \
            "$(median_mb "$tmp/t_$i")" "$(median 4 "$tmp/t_$i" | cut -d. -f1)" \
            "$(awk -v a="$ffwall" -v b="$w" 'BEGIN { print a / b }')"
    done
done
