#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need.
# Packages already present are skipped, so a prepared machine pays nothing.
# A package joins the list with the code that needs it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  ccache  # the test command's four build trees come back mostly unchanged
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libvorbis-dev libogg-dev
  libpng-dev
  libimgui-dev  # the debug windows (platform/debugwin)
  libjpeg62-turbo-dev  # JPEG pictures that scripts save and load
  libssl-dev  # the posting requests: TLS with checked certificates, HMAC-SHA1
  openssl ca-certificates  # the system trust store; the posting tests make their certificates
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev  # movies (platform/video)
  ffmpeg  # movie fixtures in tests and the demo's opening movie
  libgtest-dev libbenchmark-dev
  xvfb xauth
  openbox x11-utils  # the window-manager test in tests/e2e
  libxtst-dev  # bench/line_skip: the Control key pressed through XTest
  libxrender-dev libxext-dev  # bench/present_paths: RENDER and MIT-SHM
  weston  # the Wayland run of the demo (scripts/wayland_test.sh)
  libweston-10-dev  # tests/wayland/test_seat.c: a seat for the headless weston
  clang libclang-rt-14-dev  # scripts/fuzz.sh
  desktop-file-utils appstream groff-base  # scripts/dist_test.sh: the validators of the installed files
  dpkg-dev lintian  # scripts/package_test.sh: cpack's dependency lists (dpkg-shlibdeps), lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
