#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests. Tests that open a
# window get a virtual X screen of their own, wider than the game's client.
#   scripts/test.sh              every lane, the fuzzing runs and the sanitizer
#                                trees: before landing (CI runs this)
#   scripts/test.sh --quick      the main tree's unit, fuzz-seeds and smoke
#                                lanes: while working
#   --no-fuzz, --no-sanitize     leave those parts out (FUZZ_SECONDS=0 leaves
#                                the fuzzing out too)
# Any test that skips fails the run: a missing dependency is a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0 fuzz=1 sanitize=1
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --no-fuzz) fuzz=0 ;;
    --no-sanitize) sanitize=0 ;;
    *)
      echo "usage: scripts/test.sh [--quick] [--no-fuzz] [--no-sanitize]" >&2
      exit 2
      ;;
  esac
done
[ "${FUZZ_SECONDS:-}" = 0 ] && fuzz=0

source "$root/scripts/lanes.sh"
trap phase_report EXIT
phase_start deps
"$root/scripts/deps.sh"
phase_end
phase_start build
"$root/scripts/build.sh"
phase_end

build=${ROVEL_BUILD_DIR:-$root/build}
if [ $quick = 1 ]; then
  phase_start ctest-quick
  run_ctest "$build" 300 -L '^(unit|fuzz-seeds|smoke)$'
  phase_end
  exit 0
fi

phase_start ctest
run_lanes "$build" 300
phase_end

# The readers of outside data get a bounded fuzzing run, the targets side by
# side on the cores.
if [ $fuzz = 1 ]; then
  phase_start fuzz
  FUZZ_SECONDS=${FUZZ_SECONDS:-40} "$root/scripts/fuzz.sh"
  phase_end
fi

# The suites again under the address, undefined-behaviour and thread
# sanitizers; any report fails the run.
if [ $sanitize = 1 ]; then
  phase_start asan
  "$root/scripts/sanitize.sh" asan
  phase_end
  phase_start tsan
  "$root/scripts/sanitize.sh" tsan
  phase_end
fi
