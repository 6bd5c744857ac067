#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $ROVEL_FUZZ_BUILD_DIR)
# and runs each for FUZZ_SECONDS (default 60). Corpora and any crash inputs
# stay in the build folder, under fuzz/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ROVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(pac tables ge pgd dib lz ani actions picture slot data_file favourites tips http_reply json movie mpeg_stream)

"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROVEL_FUZZ=ON -DROVEL_BENCH=OFF >/dev/null
for t in "${targets[@]}"; do
  ninja -C "$build" "${t}_fuzz" "${t}_fuzz_seed"
done

for t in "${targets[@]}"; do
  work="$build/fuzz/$t"
  mkdir -p "$work/corpus" "$work/crashes"
  "$build/tests/${t}_fuzz_seed" "$work/corpus"
  # A save slot is over 100 KB even with the smallest thumbnail.
  max_len=16384
  [[ $t == slot ]] && max_len=262144
  # The seed movies are a few kilobytes each.
  [[ $t == movie || $t == mpeg_stream ]] && max_len=65536
  echo "fuzzing $t for ${seconds}s"
  "$build/tests/${t}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus"
done
