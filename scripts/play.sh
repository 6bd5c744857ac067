#!/usr/bin/env bash
# Installs what is missing, builds, and plays the bundled game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${ROVEL_BUILD_DIR:-$root/build}
game=$build/games/demo
"$root/demo/build.sh" "$game" "$build/bin/rvtool"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi
exec "$build/bin/Rovel" "$game" "$@"
