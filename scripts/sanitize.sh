#!/usr/bin/env bash
# The test suites again under the sanitizers, each in a build tree of its
# own: address and undefined behaviour over the engine, platform, tool and
# whole-game suites (build-asan/), data races over the threaded suites
# (build-tsan/). Any report fails the run.
#   scripts/sanitize.sh [asan|tsan|all]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}

source "$root/scripts/lanes.sh"
# Leaks are left to the tests that count memory: the system libraries keep
# theirs until exit.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

# Optimised a little less than the main build: they compile sooner, and line
# tables are all a report needs.
sanitizer_flags=(-DROVEL_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")

configure() {
  local build=$1 sanitize=$2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitizer_flags[@]}" \
    -DROVEL_SANITIZE="$sanitize" >/dev/null
}

if [ "$which" = asan ] || [ "$which" = all ]; then
  echo "address and undefined-behaviour sanitizers"
  build=$root/build-asan
  configure "$build" address,undefined
  ninja -C "$build"  # every test program (the benchmarks are off)
  run_lanes "$build" 600
fi
# The threaded suites, the cases tagged "threads" in tests/CMakeLists.txt:
# the scheduler and frame loop, the library's waits, the sound device and
# its streaming thread in-process, the software device's last frame read
# from another thread, layers loaded in the background on the work thread,
# the posting jobs' threads against a loopback service, and whole games
# whose layers load in the background. Whole games are run with the
# software device: under the thread sanitizer the system's OpenGL, SDL and X
# libraries, built without it, report locking it cannot follow. The tree
# builds just the programs those cases are in.
if [ "$which" = tsan ] || [ "$which" = all ]; then
  echo "thread sanitizer"
  build=$root/build-tsan
  configure "$build" thread
  ninja -C "$build" threads_lane
  run_ctest "$build" 600 -j "$(nproc)" -L '^threads$'
fi
