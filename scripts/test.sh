#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that open a
# window get a virtual X screen of their own, wider than the game's client.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${ROVEL_BUILD_DIR:-$root/build}
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --output-on-failure -j "$(nproc)" --timeout 300

# The readers of archives and tables get a bounded fuzzing run every time.
FUZZ_SECONDS=${FUZZ_SECONDS:-40} "$root/scripts/fuzz.sh"

# The suites again under the address, undefined-behaviour and thread
# sanitizers; any report fails the run.
"$root/scripts/sanitize.sh"
