#!/bin/bash
# Builds the reconstruction oracles once per build tree: x265 streams of the
# intra, inter and loop-filter option matrix with FFmpeg's decoded frames.
#   <gen>/<name>.hevc  the stream
#   <gen>/<name>.yuv   FFmpeg's decode (-threads 1), yuv420p or yuv420p10le
#   <gen>/list.txt     "<name> <width> <height> <bitdepth>" per stream
#   <gen>/log/<name>.log  what the encoder and FFmpeg said; a failing stream is
#                      named on the output and the script fails
#   <gen>/.done        made when every stream succeeded: later runs return at once
# usage: make_recon_oracles.sh GEN_DIR
set -u
gen="$1"
mkdir -p "$gen"
exec 9>"$gen/.lock"
flock 9
stamp="$gen/.done"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then
    echo "reconstruction oracles up to date in $gen"
    exit 0
fi
rm -f "$stamp" "$gen/list.txt"
tmp="$gen/tmp"
logs="$gen/log"
rm -rf "$logs"
mkdir -p "$tmp" "$logs"
status=0

# A non-default scaling list file in HM layout, DC values included.
cat > "$tmp/sl.txt" <<'SL'
INTRA4X4_LUMA =
16,12,20,24,12,18,26,32,20,26,36,48,24,32,48,64
INTRA4X4_CHROMAU =
8,16,16,24,16,16,24,32,16,24,32,40,24,32,40,56
INTRA4X4_CHROMAV =
16,16,16,16,16,16,16,16,16,16,20,20,16,16,20,24
INTER4X4_LUMA =
12,16,20,28,16,20,28,36,20,28,36,44,28,36,44,52
INTER4X4_CHROMAU =
16,16,18,20,16,18,20,22,18,20,22,24,20,22,24,26
INTER4X4_CHROMAV =
16,20,24,28,20,24,28,32,24,28,32,36,28,32,36,40
SL
for n in 8 16 32; do
    for kind in INTRA INTER; do
        for c in LUMA CHROMAU CHROMAV; do
            if [ $n = 32 ] && [ $c != LUMA ]; then continue; fi
            echo "${kind}${n}X${n}_${c} =" >> "$tmp/sl.txt"
            for y in 0 1 2 3 4 5 6 7; do
                row=""
                for x in 0 1 2 3 4 5 6 7; do
                    v=$(( 8 + (x + y) * 3 + (n / 8) * 2 + ${#c} ))
                    [ $kind = INTER ] && v=$(( v + 5 ))
                    row="$row$v,"
                done
                echo "${row%,}" >> "$tmp/sl.txt"
            done
            if [ $n != 8 ]; then
                echo "${kind}${n}X${n}_${c}_DC =" >> "$tmp/sl.txt"
                echo "$(( 10 + n / 8 + ${#c} ))" >> "$tmp/sl.txt"
            fi
        done
    done
done

# name size frames vf pix_fmt depth x265-options...
enc() {
    local name="$1" size="$2" frames="$3" vf="$4" pf="$5" depth="$6" log="$logs/$1.log"
    shift 6
    local opf=yuv420p
    [ "$depth" = 10 ] && opf=yuv420p10le
    if ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -vf "$vf" \
            -pix_fmt "$pf" -strict -1 "$tmp/src.y4m" > "$log" 2>&1 &&
        timeout 120 x265 --input "$tmp/src.y4m" --output-depth "$depth" --preset superfast --no-info "$@" \
            -o "$gen/$name.hevc" < /dev/null >> "$log" 2>&1 &&
        ffmpeg -nostdin -v error -y -threads 1 -i "$gen/$name.hevc" -f rawvideo -pix_fmt $opf "$gen/$name.yuv" \
            >> "$log" 2>&1; then
        echo "$name ${size%x*} ${size#*x} $depth" >> "$gen/list.txt"
    else
        echo "failed: $name (see $log)"
        status=1
    fi
}
noise="noise=alls=10:allf=t"
move="scroll=h=0.013:v=0.007,$noise"
fade="fade=in:0:8,$noise"
nolf="--no-deblock --no-sao"
intra="--keyint 1 $nolf"

# Intra, loop filters off.
# --tu-intra-depth counts from 1: 4 is the deepest tree of a 64 or 32 CTU, 3 of a 16 CTU.
enc intra_ctu16 200x120 4 "$noise" yuv420p 8 $intra --ctu 16 --tu-intra-depth 3
for ctu in 32 64; do
    enc intra_ctu$ctu 200x120 4 "$noise" yuv420p 8 $intra --ctu $ctu --tu-intra-depth 4
done
enc intra_10bit 200x120 4 "$noise" yuv420p10le 10 $intra --tu-intra-depth 4
enc intra_tskip 200x120 4 "$noise" yuv420p 8 $intra --tskip
enc intra_sl_default 200x120 4 "$noise" yuv420p 8 $intra --scaling-list default
enc intra_sl_file 200x120 4 "$noise" yuv420p 8 $intra --scaling-list "$tmp/sl.txt"
enc intra_sl_file10 200x120 3 "$noise" yuv420p10le 10 $intra --scaling-list "$tmp/sl.txt"
enc intra_lossless 200x120 3 "$noise" yuv420p 8 $intra --lossless
enc intra_culossless 200x120 4 "$noise" yuv420p 8 $intra --cu-lossless --qp 12
enc intra_nosmooth 352x288 3 "$noise" yuv420p 8 $intra --no-strong-intra-smoothing --ctu 32
enc intra_smooth 352x288 3 "null" yuv420p 8 $intra --strong-intra-smoothing --ctu 32
enc intra_cip 200x120 4 "$noise" yuv420p 8 $intra --constrained-intra

# Inter, loop filters off.
enc inter_b3 200x120 10 "$move" yuv420p 8 $nolf --bframes 3 --b-pyramid --ref 3 --rect --amp
enc inter_b3_10bit 200x120 8 "$move" yuv420p10le 10 $nolf --bframes 3 --b-pyramid --ref 3 --rect --amp
for m in 1 2 3 4 5; do
    enc inter_merge$m 200x120 6 "$move" yuv420p 8 $nolf --max-merge $m --bframes 2
done
enc inter_weighted 200x120 10 "$fade" yuv420p 8 $nolf --weightp --weightb --bframes 3
enc inter_weighted10 200x120 8 "$fade" yuv420p10le 10 $nolf --weightp --weightb --bframes 3
enc inter_notmvp 200x120 8 "$move" yuv420p 8 $nolf --no-temporal-mvp --bframes 3
enc inter_cip 200x120 8 "$move" yuv420p 8 $nolf --constrained-intra --bframes 2
enc inter_ctu16 200x120 8 "$move" yuv420p 8 $nolf --ctu 16 --bframes 3
enc inter_ctu64 352x288 6 "$move" yuv420p 8 $nolf --ctu 64 --bframes 3 --rect --amp

# Loop filters on. Two configurations stay out because FFmpeg 5.1 departs from the standard there
# (our output follows the standard; the driver fixtures check those rules directly):
#  - CTU 16 with deblocking and SAO both on: its SAO reads chroma of the next CTB before that
#    CTB's horizontal chroma edges are filtered;
#  - transquant bypass with SAO: it restores bypass chroma only in the top-left quarter of a CTB.
enc lf_default 352x288 8 "$move" yuv420p 8 --bframes 3
enc lf_default10 200x120 8 "$move" yuv420p10le 10 --bframes 3
enc lf_offsets 352x288 6 "$move" yuv420p 8 --cbqpoffs -3 --crqpoffs 4 --deblock -2:3 --qg-size 8 --slices 3 --aq-mode 2
enc lf_ctu32 200x120 8 "$move" yuv420p 8 --ctu 32 --bframes 2
enc lf_ctu16_deblock 200x120 6 "$move" yuv420p 8 --ctu 16 --no-sao --bframes 2
enc lf_ctu16_sao 200x120 6 "$move" yuv420p 8 --ctu 16 --no-deblock --bframes 2
enc lf_culossless 200x120 6 "$move" yuv420p 8 --cu-lossless --qp 12 --no-sao
enc lf_aud 200x120 6 "$move" yuv420p 8 --aud --bframes 2
enc lf_edges 200x120 8 "scroll=h=0.05:v=0.03,$noise" yuv420p 8 --bframes 3 --ref 2

rm -rf "$tmp"
if [ $status != 0 ]; then
    echo "reconstruction oracles incomplete in $gen"
    exit 1
fi
touch "$stamp"
echo "reconstruction oracles made in $gen ($(wc -l < "$gen/list.txt") streams)"
