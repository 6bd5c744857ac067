#!/usr/bin/env bash
# The installed tree, made in a scratch prefix from BUILD: its layout, the
# rovel command, and the desktop entries, metainfo and manual page checked
# by the distribution's own validators.
#   scripts/dist_test.sh BUILD
set -euo pipefail
build=${1:?usage: scripts/dist_test.sh BUILD}
fail() { echo "FAILED: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed (package $2; scripts/deps.sh installs it)"; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need groff groff-base

prefix=$(mktemp -d /tmp/rovel-dist.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# The layout: the command links to the executable, which has its library
# in dll/ beside it.
[ "$(readlink "$prefix/bin/rovel")" = ../lib/rovel/Rovel ] || fail "bin/rovel is not a link to ../lib/rovel/Rovel"
[ -x "$prefix/lib/rovel/Rovel" ] || fail "lib/rovel/Rovel is missing"
[ -f "$prefix/lib/rovel/dll/libKIV.so" ] || fail "lib/rovel/dll/libKIV.so is missing"
"$prefix/bin/rovel" --help | grep -q '^usage: rovel' || fail "the installed rovel --help prints no usage"
"$prefix/bin/rovel" --version | grep -qx 'rovel [0-9.]*' || fail "the installed rovel --version prints no version"

# The desktop entries: valid, the runtime's opening folders, the demo's
# starting the installed demo.
apps=$prefix/share/applications
for entry in "$apps/rovel.desktop" "$apps/rovel-demo.desktop"; do
  [ -f "$entry" ] || fail "$entry is missing"
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
  [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done
grep -qx 'Exec=rovel %f' "$apps/rovel.desktop" || fail "rovel.desktop does not open what it is given"
grep -qx 'MimeType=inode/directory;' "$apps/rovel.desktop" || fail "rovel.desktop is not offered for folders"
grep -qx "Exec=rovel $prefix/share/games/rovel-demo" "$apps/rovel-demo.desktop" ||
  fail "rovel-demo.desktop does not start the installed demo"
[ -f "$prefix/share/games/rovel-demo/version.ini" ] || fail "the demo is not installed"
[ ! -e "$prefix/share/games/rovel-demo/save" ] || fail "the demo was installed with a save folder"

# The icon the entries name: a 256x256 PNG in the hicolor theme.
icon=$prefix/share/icons/hicolor/256x256/apps/rovel.png
[ -f "$icon" ] || fail "the icon is missing"
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is no PNG"
[ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ')" = " 0 0 1 0 0 0 1 0" ] || fail "the icon is not 256x256"

# The metainfo, offline.
out=$(appstreamcli validate --no-net --explain "$prefix"/share/metainfo/io.rovel.Rovel.metainfo.xml 2>&1) ||
  fail "appstreamcli validate: $out"

# The manual page: rovel(6), compressed, formatted without a warning.
page=$prefix/share/man/man6/rovel.6.gz
[ -f "$page" ] || fail "the manual page is missing"
out=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff: $out"
[ -z "$out" ] || fail "groff: $out"
text=$(zcat "$page" | groff -man -Tascii -P-cbou -rLL=200n 2>/dev/null)
grep -qF "$prefix/lib/rovel/dll/libKIV.so" <<<"$text" || fail "the manual page does not name the installed library"
for word in /DIB /DX /NA /VS /DEBUG --help --version XDG_DATA_HOME/rovel/COMPANY/PRODUCT/save; do
  grep -qF -- "$word" <<<"$text" || fail "the manual page does not describe $word"
done
echo "installed tree in a scratch prefix: layout, desktop entries, icon, metainfo and manual page valid"
