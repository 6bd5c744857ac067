#!/usr/bin/env bash
# Builds the demo game folder from the sources beside this script: the
# scenario, the picture recipes and the sound list, packed into archives
# with scrambled tables.
set -euo pipefail
out=${1:?usage: demo/build.sh FOLDER [RVTOOL]}
here=$(cd "$(dirname "$0")" && pwd)
rvtool=${2:-$here/../build/bin/rvtool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
mkdir -p "$out/data" "$work/tables" "$work/graphics" "$work/sounds"
cp "$here/version.ini" "$out/version.ini"
printf 'tables|graphics|sounds' >"$out/data/archive.dat"

# DEMO_NO_OPENING=1 leaves the opening movie out (tests that time the title
# from the first frame).
scenario="$here/scenario.rvs"
if [ -n "${DEMO_NO_OPENING:-}" ]; then
  scenario="$work/scenario.rvs"
  grep -v 'movie_play @OPENING' "$here/scenario.rvs" >"$scenario"
fi
"$rvtool" asm "$scenario" "$work/tables" >/dev/null
mv "$work/tables/Script.src" "$out/Script.src"
rm -f "$work/tables/"*.map
"$rvtool" table write graphic "$work/tables/graphic.dat" "$here/presets.txt" >/dev/null

# Two lines of a recipe are for this script: "base NAME" makes the picture
# a difference image over picture NAME (the rest of the recipe is the whole
# changed picture), "cell W,H" gives a sheet its cell size.
for recipe in "$here"/images/*.txt; do
  name=$(basename "$recipe" .txt)
  base=$(sed -n 's/^base \([A-Z0-9_]*\)$/\1/p' "$recipe")
  cell=$(sed -n 's/^cell \([0-9]*,[0-9]*\)$/\1/p' "$recipe")
  grep -v '^base \|^cell ' "$recipe" >"$work/$name.txt"
  if [ -n "$base" ]; then
    "$rvtool" img encode "$work/graphics/$name.pgd" "$work/$name.txt" --format pgd \
      --base "$here/images/$base.txt" --base-name "$base.pgd" >/dev/null
  else
    "$rvtool" img encode "$work/graphics/$name.pgd" "$work/$name.txt" ${cell:+--cell "$cell"} >/dev/null
  fi
done

# Masks of the screen wipes: grey pictures, kept as bitmaps.
for recipe in "$here"/masks/*.txt; do
  "$rvtool" img encode "$work/graphics/$(basename "$recipe" .txt).bmp" "$recipe" --bpp 24 >/dev/null
done

# Animation scripts of the layers, from their text form.
for recipe in "$here"/animations/*.txt; do
  "$rvtool" ani make "$recipe" "$work/graphics/$(basename "$recipe" .txt).ani" >/dev/null
done

while read -r name items; do
  case "$name" in '' | '#'*) continue ;; esac
  # shellcheck disable=SC2086
  "$rvtool" snd synth "$work/sounds/$name.ogg" $items >/dev/null
done <"$here/sounds.txt"

# The opening movie: three seconds of a night-blue card with a lantern
# light drifting across it and a soft tone, fading in and out (MPEG-1 video
# and MPEG audio in an MPEG system stream), made by the ffmpeg command.
if [ -z "${DEMO_NO_OPENING:-}" ]; then
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "color=c=0x1B2A4A:s=640x360:r=25:d=3" -f lavfi -i "color=c=0xFFE080:s=48x48:r=25:d=3" \
    -f lavfi -i "sine=frequency=523:duration=3" \
    -filter_complex "[0:v][1:v]overlay=x='60+t*170':y='156-40*sin(t*3)',fade=t=in:st=0:d=0.5,fade=t=out:st=2.5:d=0.5[v];[2:a]afade=t=in:d=0.3,afade=t=out:st=2.5:d=0.5,volume=0.3[a]" \
    -map "[v]" -map "[a]" -c:v mpeg1video -q:v 4 -c:a mp2 -b:a 96k -f mpeg "$work/graphics/OPENING.mpg"
fi

# The shrine's lantern: two seconds of a paper lantern whose light flickers,
# looped as a movie sprite (MPEG-1 video alone in an MPEG system stream).
ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=c=0xE8701C:s=64x96:r=25:d=2" \
  -vf "drawbox=x=0:y=0:w=64:h=10:color=0x2A1408:t=fill,drawbox=x=0:y=86:w=64:h=10:color=0x2A1408:t=fill,drawbox=x=0:y=30:w=64:h=3:color=0x8A3010:t=fill,drawbox=x=0:y=60:w=64:h=3:color=0x8A3010:t=fill,eq=brightness='0.06*sin(2*PI*t*3)+0.04*sin(2*PI*t*7)':eval=frame" \
  -c:v mpeg1video -q:v 3 -f mpeg "$work/graphics/LANTERN.mpg"

for pack in tables graphics sounds; do
  "$rvtool" pac create "$out/$pack.pac" "$work/$pack" >/dev/null
done
echo "demo game: $out"
