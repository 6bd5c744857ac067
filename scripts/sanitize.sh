#!/usr/bin/env bash
# The test suites again under the sanitizers, each in a build tree of its
# own: address and undefined behaviour over the engine, platform, tool and
# whole-game suites (build-asan/), data races over the threaded suites
# (build-tsan/). Any report fails the run.
#   scripts/sanitize.sh [asan|tsan|all]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}

export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
# Leaks are left to the tests that count memory: the system libraries keep
# theirs until exit.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

# Optimised a little less than the main build: they compile sooner, and line
# tables are all a report needs.
sanitizer_flags=(-DROVEL_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")

tree() {
  local name=$1 sanitize=$2 tests=$3
  shift 3
  local build=$root/build-$name
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitizer_flags[@]}" \
    -DROVEL_SANITIZE="$sanitize" >/dev/null
  ninja -C "$build" "$@"
  (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600 -R "$tests")
}

if [ "$which" = asan ] || [ "$which" = all ]; then
  echo "address and undefined-behaviour sanitizers"
  tree asan address,undefined '.'  # every target and every test (the benchmarks are off)
fi
# The threaded suites: the scheduler and frame loop, the library's waits,
# the sound device and its streaming thread in-process, the software device's
# last frame read from another thread, and whole games whose layers load in
# the background on the work thread. Whole games are run with
# the software device: under the thread sanitizer the system's OpenGL, SDL
# and X libraries, built without it, report locking it cannot follow.
if [ "$which" = tsan ] || [ "$which" = all ]; then
  echo "thread sanitizer"
  build=$root/build-tsan
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitizer_flags[@]}" \
    -DROVEL_SANITIZE=thread >/dev/null
  ninja -C "$build" Rovel KIV rvtool platform_tests e2e_tests engine_tests
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$build/tests/platform_tests" \
    --gtest_filter='Tasks.*:Waits.*:Lifecycle.*:Pacing.*:SoundDevice.*:SoundOffline.*:DeviceFrames.TheLastFrame*'
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$build/tests/e2e_tests" \
    --gtest_filter='LayerScenario.*'
  # The posting jobs' threads against a loopback service.
  "$build/tests/engine_tests" --gtest_filter='PostingClient.*:PostingFlow.*'
fi
