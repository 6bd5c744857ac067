#!/usr/bin/env bash
# The Debian packages made by CPack from BUILD: their files, permissions
# and dependencies, then lintian.
#   scripts/package_test.sh BUILD
set -euo pipefail
build=${1:?usage: scripts/package_test.sh BUILD}
fail() { echo "FAILED: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed (package $2; scripts/deps.sh installs it)"; }
need cpack cmake
need dpkg-shlibdeps dpkg-dev
need lintian lintian

out=$(mktemp -d /tmp/rovel-package.XXXXXX)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack -G DEB"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
runtime=$out/rovel_${version}-1_amd64.deb
demo=$out/rovel-demo_${version}-1_all.deb
[ -f "$runtime" ] || fail "no $(basename "$runtime") (made: $(ls "$out"))"
[ -f "$demo" ] || fail "no $(basename "$demo") (made: $(ls "$out"))"

# "MODE PATH[ -> TARGET]" for every entry of a package.
listing() { dpkg-deb -c "$1" | awk '{ $2 = $3 = $4 = $5 = ""; print }' | tr -s ' ' | sed 's| \./| /|'; }
field() { dpkg-deb -f "$1" "$2"; }
# The package names of a relation field, one a line.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/(.*//; s/ //g'; }
has() { grep -qxF -- "$2" <<<"$1" || fail "$3 lacks: $2"; }

# The runtime: the command, the executable with its library beside it,
# the desktop files; nothing anyone but root may write.
files=$(listing "$runtime")
has "$files" "lrwxrwxrwx /usr/bin/rovel -> ../lib/rovel/Rovel" rovel
has "$files" "-rwxr-xr-x /usr/lib/rovel/Rovel" rovel
has "$files" "-rw-r--r-- /usr/lib/rovel/dll/libKIV.so" rovel
has "$files" "-rw-r--r-- /usr/share/applications/rovel.desktop" rovel
has "$files" "-rw-r--r-- /usr/share/icons/hicolor/256x256/apps/rovel.png" rovel
has "$files" "-rw-r--r-- /usr/share/man/man6/rovel.6.gz" rovel
has "$files" "-rw-r--r-- /usr/share/metainfo/io.rovel.Rovel.metainfo.xml" rovel
if grep -vE '^l' <<<"$files" | grep -E '^.....w|^........w'; then fail "rovel holds entries others may write"; fi
if grep -vE ' /usr/(bin|lib/rovel|share/(applications|icons|man|metainfo))(/|$)| /usr/(lib|share)?/?$' <<<"$files" |
  grep .; then
  fail "rovel holds files outside its places"
fi
# What the library links (SDL, epoxy, FreeType, fontconfig, Vorbis, PNG,
# JPEG) as Depends; what it maps only when a game needs it as Recommends.
depends=$(names "$(field "$runtime" Depends)")
for p in libc6 libstdc++6 libsdl2-2.0-0 libepoxy0 libfreetype6 libfontconfig1 libvorbisfile3 libpng16-16 libjpeg62-turbo; do
  grep -qxF "$p" <<<"$depends" || fail "rovel does not depend on $p: $(field "$runtime" Depends)"
done
recommends=$(names "$(field "$runtime" Recommends)")
for p in libavcodec59 libavformat59 libswscale6 libswresample4 libavutil57 libssl3 fonts-ipafont-gothic; do
  grep -qxF "$p" <<<"$recommends" || fail "rovel does not recommend $p: $(field "$runtime" Recommends)"
  if grep -qxF "$p" <<<"$depends"; then fail "rovel depends on the optional $p"; fi
done

# The demo: read-only under /usr/share/games/rovel-demo, started from the
# menu, needing this very runtime.
files=$(listing "$demo")
[ "$(field "$demo" Architecture)" = all ] || fail "rovel-demo is not Architecture: all"
grep -qF "rovel (= ${version}-1)" <<<"$(field "$demo" Depends)" || fail "rovel-demo does not need rovel ${version}-1"
has "$files" "-rw-r--r-- /usr/share/games/rovel-demo/version.ini" rovel-demo
has "$files" "-rw-r--r-- /usr/share/applications/rovel-demo.desktop" rovel-demo
if grep -E '^.....w|^........w' <<<"$files"; then fail "rovel-demo holds entries others may write"; fi
if grep -F /save <<<"$files"; then fail "rovel-demo holds a save folder"; fi
dpkg-deb --fsys-tarfile "$demo" | tar -xO ./usr/share/applications/rovel-demo.desktop |
  grep -qx 'Exec=rovel /usr/share/games/rovel-demo' || fail "rovel-demo.desktop does not start the installed demo"

# lintian: every error fails, but for the three that are the distributor's
# to settle (the maintainer's address, the copyright and changelog files).
tags=bogus-mail-host,no-copyright-file,no-changelog
report=$(lintian --suppress-tags "$tags" "$runtime" "$demo" 2>&1 | grep -v 'running with root privileges' || true)
if grep -E '^E:' <<<"$report"; then fail "lintian reports errors"; fi
[ -z "$report" ] || echo "lintian: $report"
echo "packages $(basename "$runtime") and $(basename "$demo"): files, permissions and dependencies as they should be"
