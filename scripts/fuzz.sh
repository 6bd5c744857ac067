#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $ROVEL_FUZZ_BUILD_DIR)
# and runs each for FUZZ_SECONDS (default 60; 0 runs none), as many side by
# side as the machine has cores (FUZZ_JOBS). Corpora, logs and any crash
# inputs stay in the build folder, under fuzz/<target>/. A target that finds
# a fault fails the run; its log is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ROVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=(pac tables ge pgd dib lz ani actions picture slot data_file favourites tips speakable http_reply json movie mpeg_stream)

if [ "$seconds" = 0 ]; then
  echo "fuzzing left out (FUZZ_SECONDS=0)"
  exit 0
fi

"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROVEL_FUZZ=ON -DROVEL_BENCH=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t}_fuzz" "${t}_fuzz_seed"); done
ninja -C "$build" "${names[@]}"

for t in "${targets[@]}"; do
  work="$build/fuzz/$t"
  mkdir -p "$work/corpus" "$work/crashes"
  "$build/tests/${t}_fuzz_seed" "$work/corpus"
done

# One target's bounded run; its output goes to its log.
fuzz_one() {
  local t=$1 work="$build/fuzz/$1"
  # A save slot is over 100 KB even with the smallest thumbnail.
  local max_len=16384
  [[ $t == slot ]] && max_len=262144
  # The seed movies are a few kilobytes each.
  [[ $t == movie || $t == mpeg_stream ]] && max_len=65536
  if "$build/tests/${t}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "fuzzed $t for ${seconds}s: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$') runs"
  else
    echo "FAILED: fuzzing $t found a fault; its log, $work/log.txt:"
    tail -n 60 "$work/log.txt"
    return 1
  fi
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "$build/fuzz/$t/failed"
  (fuzz_one "$t" || touch "$build/fuzz/$t/failed") &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ -e "$build/fuzz/$t/failed" ] && failed=1
done
exit $failed
