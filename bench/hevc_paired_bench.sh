#!/bin/bash
# Paired single-thread runs of hevc_decoder against FFmpeg on the same files:
# each round runs `ffmpeg -threads 1`, then hevc_decoder at thread type 0 under
# each CPU mask given (the decode tool's --cpu-mask; "all" keeps every flag),
# one after the other, so the shared machine's load falls on all of them alike.
# Prints per stream the median CPU time (user + system) and wall time of each,
# the peak memory, and the ratio of FFmpeg's speed to ours (FFmpeg CPU time /
# ours: above 1 means ours is faster).
# usage: hevc_paired_bench.sh BUILD_DIR ROUNDS MASKS STREAM...
#   MASKS: comma-separated, e.g. "all,ffff7fff" (every kernel / no AVX2)
#   HEVC_BASE_TOOL=path: also run that hevc_decode (an earlier build) each
#     round under the first mask, for before/after figures on the same load
#   FFMPEG_FLAGS="-cpuflags 0": passed to ffmpeg (with mask 0: portable
#     against portable)
#   HEVC_MAX=WxH: the size the decoder is created at (default 1920x1088;
#     3840x2160 for 4K streams)
set -eu
build="$1"
rounds="$2"
masks="$3"
shift 3
max="${HEVC_MAX:-1920x1088}"
tool="$build/tools/hevc_decode/hevc_decode"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/paired_runs.sh"
host_line
IFS=',' read -r -a masklist <<< "$masks"
for f in "$@"; do
    : > "$tmp/ff"
    for m in "${masklist[@]}"; do : > "$tmp/m_$m"; done
    : > "$tmp/base"
    for ((r = 0; r < rounds; r++)); do
        # shellcheck disable=SC2086
        run "$tmp/ff" ffmpeg -nostdin -hide_banner -loglevel error ${FFMPEG_FLAGS:-} -threads 1 -i "$f" -f null -
        if [ -n "${HEVC_BASE_TOOL:-}" ]; then
            if [ "${masklist[0]}" = all ]; then
                run "$tmp/base" "$HEVC_BASE_TOOL" --bench --max "$max" --threads 0 "$f"
            else
                run "$tmp/base" "$HEVC_BASE_TOOL" --bench --max "$max" --threads 0 --cpu-mask "${masklist[0]}" "$f"
            fi
        fi
        for m in "${masklist[@]}"; do
            if [ "$m" = all ]; then
                run "$tmp/m_$m" "$tool" --bench --max "$max" --threads 0 "$f"
            else
                run "$tmp/m_$m" "$tool" --bench --max "$max" --threads 0 --cpu-mask "$m" "$f"
            fi
        done
    done
    ffcpu=$(median 2 "$tmp/ff")
    echo
    echo "$(basename "$f"), $rounds rounds, load after $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "| decoder | CPU s (median) | wall s (median) | peak MB | FFmpeg CPU / ours |"
    echo "|---|---|---|---|---|"
    printf '| ffmpeg %s-threads 1 | %.3f | %.3f | %d | 1.00 |\n' "${FFMPEG_FLAGS:+$FFMPEG_FLAGS }" "$ffcpu" "$(median 1 "$tmp/ff")" "$(median_mb "$tmp/ff")"
    if [ -s "$tmp/base" ]; then
        c=$(median 2 "$tmp/base")
        printf '| hevc_decoder type 0, base build, mask %s | %.3f | %.3f | %d | %.2f |\n' "${masklist[0]}" "$c" "$(median 1 "$tmp/base")" \
            "$(median_mb "$tmp/base")" "$(awk -v a="$ffcpu" -v b="$c" 'BEGIN { print a / b }')"
    fi
    for m in "${masklist[@]}"; do
        c=$(median 2 "$tmp/m_$m")
        printf '| hevc_decoder type 0, mask %s | %.3f | %.3f | %d | %.2f |\n' "$m" "$c" "$(median 1 "$tmp/m_$m")" \
            "$(median_mb "$tmp/m_$m")" "$(awk -v a="$ffcpu" -v b="$c" 'BEGIN { print a / b }')"
    done
done
