#!/usr/bin/env bash
# Writes the smallest game folder the engine starts on: its identity, an
# empty script, an empty archive list and the four tables, made with rvtool.
set -euo pipefail
out=${1:?usage: minimal-game.sh FOLDER [RVTOOL]}
rvtool=${2:-$(cd "$(dirname "$0")/.." && pwd)/build/bin/rvtool}
mkdir -p "$out/data"
printf '[Version]\r\nProductName=Rovel\r\nCompanyName=Rovel\r\nOriginalFilename=Rovel\r\nComments=\r\n' >"$out/version.ini"
# "Sv20", identity 1, start offset 12, no code.
printf 'Sv20\001\000\000\000\014\000\000\000' >"$out/Script.src"
: >"$out/data/archive.dat"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'BG01\n' >"$tmp/files.txt"
printf 'Rovel\n' >"$tmp/texts.txt"
printf '0\n' >"$tmp/mem.txt"
printf '0\n' >"$tmp/points.txt"
"$rvtool" table write file "$out/data/File.dat" "$tmp/files.txt" >/dev/null
"$rvtool" table write text "$out/data/Text.dat" "$tmp/texts.txt" >/dev/null
"$rvtool" table write mem "$out/data/Mem.dat" "$tmp/mem.txt" >/dev/null
"$rvtool" table write point "$out/data/Point.dat" "$tmp/points.txt" >/dev/null
