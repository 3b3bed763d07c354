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

# Appends "wall cpu peakKB voluntarySwitches" of one command to a file.
run() {
    local out="$1"
    shift
    /usr/bin/time -f "%e %U %S %M %w" -o "$tmp/t" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f %d %d\n", $1, $2 + $3, $4, $5 }' "$tmp/t" >> "$out"
}

median() {  # column file
    sort -n -k"$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "host: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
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
        $(( $(median 3 "$tmp/ff" | cut -d. -f1) / 1024 )) "$(median 4 "$tmp/ff" | cut -d. -f1)"
    for i in "${!tools[@]}"; do
        w=$(median 1 "$tmp/t_$i")
        printf '| %s type 1 | %.3f | %.3f | %d | %d | %.2f |\n' "${tools[$i]}" "$w" "$(median 2 "$tmp/t_$i")" \
            $(( $(median 3 "$tmp/t_$i" | cut -d. -f1) / 1024 )) "$(median 4 "$tmp/t_$i" | cut -d. -f1)" \
            "$(awk -v a="$ffwall" -v b="$w" 'BEGIN { print a / b }')"
    done
done
