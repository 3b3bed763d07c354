#!/usr/bin/env bash
# Builds a decoder's fuzz target with clang, replays every kept regression
# input, then runs a bounded fuzzing session (fixed seed and time). Anything it
# finds is left under the build folder with the command that reproduces it;
# keep such inputs in tests/fuzz/regressions/<decoder>/.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR hevc|svac SECONDS [SEED_DIR]
# hevc seeds are the starts of the corpus streams; svac seeds come from SEED_DIR.
set -euo pipefail
src=$1
out=$2
which=$3
secs=$4
seed_src=${5:-}
target=${which}_fuzz
mkdir -p "$out"
log="$out/build.log"
if ! { cmake -S "$src/tests/fuzz/clang" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
       cmake --build "$out/build" --target "$target" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz target did not build (log: $log)" >&2
  exit 1
fi
fuzz="$out/build/$target"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Kept regressions: each replayed once.
reg="$src/tests/fuzz/regressions/$which"
mapfile -t kept < <(find "$reg" -type f ! -name '*.md' 2>/dev/null | sort)
if [ ${#kept[@]} -gt 0 ]; then
  "$fuzz" -runs=1 "${kept[@]}" >"$out/regressions.log" 2>&1 || { tail -n 60 "$out/regressions.log"; exit 1; }
fi

seeds="$out/seeds"
rm -rf "$seeds" "$out/work" "$out/found"
mkdir -p "$seeds" "$out/work" "$out/found"
if [ "$which" = hevc ]; then
  # The start of every corpus stream behind the control bytes for both paths,
  # threaded and not.
  i=0
  for f in "$src"/tests/data/hevc/*.hevc; do
    for ctl in '\x04\x00\x01' '\x07\x02\x01' '\x05\x03\x01' '\x02\x00\x08'; do
      { printf "$ctl"; head -c 6000 "$f"; } >"$seeds/seed_$i"
      i=$((i + 1))
    done
  done
else
  cp "$seed_src"/* "$seeds"/
fi
if ! "$fuzz" -seed=1 -max_total_time="$secs" -max_len=16384 -timeout=20 -rss_limit_mb=3072 \
       -print_final_stats=1 -artifact_prefix="$out/found/" "$out/work" "$seeds" >"$out/fuzz.log" 2>&1; then
  tail -n 80 "$out/fuzz.log"
  echo "the fuzzer found an input: $(ls "$out/found")" >&2
  echo "reproduce: $fuzz $out/found/<file>; keep it in tests/fuzz/regressions/$which/" >&2
  exit 1
fi
grep -E 'stat::number_of_executed_units|cov:' "$out/fuzz.log" | tail -n 2
