#!/bin/bash
# Builds the stream-layer oracles once per build tree:
#   <gen>/<name>.hevc   x265 streams for the option matrix (corpus streams are read from tests/data/hevc)
#   <gen>/<name>.trace  "name value" per coded header element, from FFmpeg's trace_headers (packets only)
#   <gen>/<name>.poc    "D: ..." decode-order and "O: ..." output-order POCs from FFmpeg's decoder log
#   <gen>/<name>.csv    x265's per-frame CSV (encode order) where the stream came from x265
#   <gen>/<name>.framemd5  FFmpeg's per-picture MD5s of every output picture (corpus streams; passthrough timing,
#                       so that pictures with negative time stamps are not dropped as in a constant-rate output)
#   <gen>/log/<name>.log   what the encoder and FFmpeg said for each file; a failing step is named on the
#                       output and the script fails, so the tests that need the oracles are not run
#   <gen>/.done         made when every step succeeded: later runs return at once
# usage: make_stream_oracles.sh SOURCE_DIR GEN_DIR
set -u
src="$1"
gen="$2"
mkdir -p "$gen"
exec 9>"$gen/.lock"
flock 9
stamp="$gen/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then
    echo "stream oracles up to date in $gen"
    exit 0
fi
rm -f "$stamp"
data="$src/tests/data/hevc"
tmp="$gen/tmp"
logs="$gen/log"
rm -rf "$tmp" "$logs"
mkdir -p "$tmp" "$logs"
status=0
fail() {  # name
    echo "failed: $1 (see $logs/$1.log)"
    status=1
}

trace() {  # stream -> trace file
    ffmpeg -nostdin -hide_banner -loglevel info -i "$1" -c copy -bsf:v trace_headers -f null - > "$tmp/tracelog" 2>&1 ||
        { cat "$tmp/tracelog" >> "$3"; return 1; }
    sed 's/^\[trace_headers @ [0-9a-fx]*\] //' "$tmp/tracelog" |
        awk 'BEGIN{p=0} /^Packet:/{p=1; next} p && /^[0-9]+ +[A-Za-z_0-9\[\]]+ +[01]+ = -?[0-9]+$/ {
                n=$2; gsub(/\[[^]]*\]/,"",n); print n, $NF }' > "$2"
    [ -s "$2" ] || { echo "no header elements traced" >> "$3"; return 1; }
}
pocs() {  # stream -> poc file (the decoder context that outputs last is the real one)
    ffmpeg -nostdin -hide_banner -loglevel debug -threads 1 -i "$1" -f null - > "$tmp/debuglog" 2>&1 ||
        { grep -v "^\[" "$tmp/debuglog" | tail -20 >> "$3"; return 1; }
    grep -E "(Decoded|Output) frame with POC" "$tmp/debuglog" > "$tmp/poclog" ||
        { echo "no POC in FFmpeg's log" >> "$3"; return 1; }
    ctx=$(grep "Output frame" "$tmp/poclog" | tail -1 | sed 's/^\[hevc @ \([0-9a-fx]*\)\].*/\1/')
    { printf 'D:'; grep -F "$ctx" "$tmp/poclog" | grep Decoded | sed 's/.*POC \(-\{0,1\}[0-9]*\)\./ \1/' | tr -d '\n'; echo
      printf 'O:'; grep -F "$ctx" "$tmp/poclog" | grep Output | sed 's/.*POC \(-\{0,1\}[0-9]*\)\./ \1/' | tr -d '\n'; echo; } > "$2"
}
source_y4m() {  # size frames [filter] [pix_fmt]
    local vf="${3:-null}"
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" \
        -vf "$vf" -pix_fmt "${4:-yuv420p}" -f yuv4mpegpipe -strict -1 -
}
enc() {  # name size frames filter pix_fmt x265-options...
    local name="$1" size="$2" frames="$3" vf="$4" pf="$5"
    shift 5
    set -o pipefail
    : > "$logs/$name.log"
    source_y4m "$size" "$frames" "$vf" "$pf" 2>> "$logs/$name.log" |
        timeout 120 x265 --input - --y4m --preset superfast --no-info "$@" \
            --csv "$gen/$name.csv" --csv-log-level 2 -o "$gen/$name.hevc" >> "$logs/$name.log" 2>&1 || fail "$name"
    set +o pipefail
}

# Scaling list file in HM layout: every size with its DC line.
cat > "$tmp/sl.txt" <<'EOF'
INTRA4X4_LUMA =
16,15,17,21,15,17,21,26,17,21,26,32,21,26,32,40
INTRA4X4_CHROMAU =
16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
INTRA4X4_CHROMAV =
16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
INTER4X4_LUMA =
16,18,20,22,18,20,22,24,20,22,24,26,22,24,26,28
INTER4X4_CHROMAU =
16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
INTER4X4_CHROMAV =
16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
EOF
for s in 8X8 16X16 32X32; do
    for k in INTRA INTER; do
        for c in LUMA CHROMAU CHROMAV; do
            [ "$s" = 32X32 ] && [ "$c" != LUMA ] && continue
            echo "${k}${s}_${c} =" >> "$tmp/sl.txt"
            for r in 0 1 2 3 4 5 6 7; do
                line=""
                for col in 0 1 2 3 4 5 6 7; do line="$line$((16 + r + col + (${#k} - 5) * 2)),"; done
                echo "${line%,}" >> "$tmp/sl.txt"
            done
            if [ "$s" != 8X8 ]; then
                echo "${k}${s}_${c}_DC =" >> "$tmp/sl.txt"
                echo "$((14 + ${#k}))" >> "$tmp/sl.txt"
            fi
        done
    done
done

S=256x144
enc g_d10 $S 10 null yuv420p -D 10
enc g_nowpp $S 10 null yuv420p --no-wpp
enc g_slices4 $S 10 null yuv420p --ctu 32 --slices 4
enc g_weight $S 20 "fade=in:0:20" yuv420p --weightp --weightb --bframes 3
enc g_sl_default $S 6 null yuv420p --scaling-list default
enc g_sl_file $S 6 null yuv420p --scaling-list "$tmp/sl.txt"
enc g_tskip $S 6 null yuv420p --tskip
enc g_lossless $S 4 null yuv420p --lossless
enc g_temporal $S 20 null yuv420p --temporal-layers --bframes 3
enc g_hdr $S 6 null yuv420p10le -D 10 --master-display "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)" --max-cll "1000,400"
enc g_hrd $S 10 null yuv420p --hrd --vbv-maxrate 400 --vbv-bufsize 400
enc g_odd 350x286 6 null yuv420p
enc g_vui $S 4 null yuv420p --sar 4:3 --range full --colorprim bt709 --transfer bt709 --colormatrix bt709 --chromaloc 1 --videoformat pal --overscan show
enc g_b0 $S 16 null yuv420p --bframes 0
enc g_b4 $S 24 null yuv420p --bframes 4 --b-pyramid --b-adapt 0
enc g_b8 $S 30 null yuv420p --bframes 8 --b-pyramid --b-adapt 0 --ref 4
enc g_opengop $S 60 null yuv420p --keyint 24 --bframes 4 --repeat-headers
enc g_radl $S 50 null yuv420p --no-open-gop --radl 2 --keyint 24 --min-keyint 24 --no-scenecut --bframes 3
enc g_pocwrap $S 80 null yuv420p --log2-max-poc-lsb 6 --bframes 3 --keyint 200
enc g_idrmid $S 30 null yuv420p --keyint 12 --no-open-gop --bframes 3
enc g_slices3 $S 12 null yuv420p --ctu 32 --slices 3 --bframes 3
enc g_aud $S 8 null yuv420p --aud --bframes 2
enc g_refs4 $S 20 null yuv420p --ref 4 --bframes 0
# Refused streams.
enc r_12bit $S 2 null yuv420p -D 12
enc r_422 $S 2 null yuv422p --input-csp i422
enc r_10bit $S 2 null yuv420p -D 10
# Two sequences joined: 8-bit 416x240, then 10-bit 352x288.
enc j_a 416x240 10 null yuv420p --ctu 64 --bframes 3
enc j_b 352x288 10 null yuv420p -D 10 --ctu 64 --bframes 3
cat "$gen/j_a.hevc" "$gen/j_b.hevc" > "$gen/g_joined.hevc"

# VPS timing (x265 never writes it).
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$gen/g_b0.hevc" -c copy -bsf:v hevc_metadata=tick_rate=25 \
    -f hevc "$gen/g_vpstiming.hevc" > "$logs/g_vpstiming.log" 2>&1 || fail g_vpstiming

# An end-of-sequence unit appended.
{ cat "$gen/g_b4.hevc"; printf '\x00\x00\x00\x01\x48\x01'; } > "$gen/g_eos.hevc"

# A stream cut to start at its second CRA (the headers are repeated there).
python3 - "$gen/g_opengop.hevc" "$gen/g_cutcra.hevc" > "$logs/g_cutcra.log" 2>&1 <<'PY' || fail g_cutcra
import sys
d = open(sys.argv[1], 'rb').read()
pos, cras = 0, []
i = 0
while True:
    i = d.find(b'\x00\x00\x01', i)
    if i < 0:
        break
    t = (d[i + 3] >> 1) & 0x3F
    if t == 32:  # VPS in front of an IRAP access unit
        cras.append(i - 1 if i > 0 and d[i - 1] == 0 else i)
    i += 3
open(sys.argv[2], 'wb').write(d[cras[1]:] if len(cras) > 1 else d)
PY

# 200 damaged streams from FFmpeg's noise filter (deterministic for fixed settings).
k=0
for s in x265_main_ra x265_slices_wp x265_opengop_cra x265_main10 x265_tools kvz_tiles_uneven kvz_wpp_dslices \
         kvz_smp_amp_signhide x265_odd350 x265_ctu16_nosao; do
    for amount in 50 300 2000 10000; do
        for drop in 0 'not(mod(n\,7))' 'not(mod(n\,3))' 'not(mod(n\,11))' 'eq(n\,1)'; do
            ffmpeg -nostdin -hide_banner -loglevel error -y -i "$data/$s.hevc" -c copy \
                -bsf:v "noise=amount=$amount:drop=$drop" -f hevc "$gen/noise_$k.hevc" > "$logs/noise_$k.log" 2>&1 ||
                fail "noise_$k"
            k=$((k + 1))
        done
    done
done
for f in "$data"/*.hevc "$gen/g_aud.hevc" "$gen/g_eos.hevc"; do
    b=$(basename "$f" .hevc)
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$f" -fps_mode passthrough -f framemd5 - \
        > "$gen/$b.framemd5" 2>> "$logs/$b.log" || fail "$b"
done
for f in "$data"/*.hevc "$gen"/g_*.hevc; do
    b=$(basename "$f" .hevc)
    trace "$f" "$gen/$b.trace" "$logs/$b.log" || fail "$b"
    pocs "$f" "$gen/$b.poc" "$logs/$b.log" || fail "$b"
done
rm -rf "$tmp"
if [ $status != 0 ]; then
    echo "stream oracles incomplete in $gen"
    exit 1
fi
touch "$stamp"
echo "stream oracles made in $gen"
