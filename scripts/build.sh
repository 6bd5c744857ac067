#!/usr/bin/env bash
# Configures and builds everything into build/ (or $ROVEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ROVEL_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
ninja -C "$build"
