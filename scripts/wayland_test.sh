#!/usr/bin/env bash
# The demo's whole-game test on a Wayland desktop: a headless weston of its
# own, the game on SDL's Wayland driver, on both render devices (OpenGL
# where the compositor's clients get it, the software device always).
# The output is a 1920x1080 desktop at any scale: its pixels are SCALE times
# that.
# The headless backend has no input devices, so weston announces no seat
# and SDL's Wayland driver would not start: the test seat module built
# beside the tests (tests/wayland/test_seat.c) gives it one.
# Fails, saying why, when weston, the seat module or the compositor is missing.
#   scripts/wayland_test.sh E2E_TESTS [SCALE] [GTEST_FILTER]
set -euo pipefail
tests=$1
scale=${2:-1}
filter=${3:-Devices/DemoGame.*}

if ! command -v weston >/dev/null 2>&1; then
  echo "FAILED: weston is not installed (scripts/deps.sh installs it)"
  exit 1
fi

seat=$(cd "$(dirname "$tests")" && pwd)/weston_test_seat.so
if [ ! -f "$seat" ]; then
  echo "FAILED: $seat is not built (libweston-10-dev, from scripts/deps.sh, builds it)"
  exit 1
fi

runtime=$(mktemp -d /tmp/rovel-wayland.XXXXXX)
chmod 700 "$runtime"
socket=wayland-rovel
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket=$socket \
  --width=$((1920 * scale)) --height=$((1080 * scale)) --scale="$scale" --idle-time=0 \
  --modules="$seat" >"$runtime/weston.log" 2>&1 &
compositor=$!
cleanup() {
  kill "$compositor" 2>/dev/null || true
  wait "$compositor" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

for _ in $(seq 200); do
  [ -S "$runtime/$socket" ] && break
  kill -0 "$compositor" 2>/dev/null || break
  sleep 0.05
done
if [ ! -S "$runtime/$socket" ]; then
  echo "FAILED: the headless compositor did not start:"
  cat "$runtime/weston.log"
  exit 1
fi

# The games get a runtime folder of their own: the socket is named by its
# full path. No X display is left for SDL to fall back to.
export WAYLAND_DISPLAY=$runtime/$socket SDL_VIDEODRIVER=wayland
unset DISPLAY
echo "weston (headless, scale $scale) on $WAYLAND_DISPLAY"
"$tests" --gtest_filter="$filter"
