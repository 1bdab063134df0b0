#!/usr/bin/env bash
# Batch command figures, one run each: extract of a 20,000-texture install (PNG and stored bytes),
# and wal of 1,000 256 x 256 PNGs beside ImageMagick's ordered-dither remap of the same images to
# the same palette in one mogrify process.
#   bench/batch_peer.sh [build-dir]      (a Release build with the vantorel target built)
# Needs python3 with Pillow for the fixtures and ImageMagick (tools/install-deps.sh bench).
set -euo pipefail
build=${1:-build/rel}
bin="$build/vantorel"
py=/usr/bin/python3
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
textures=${TEXTURES:-20000}
images=${IMAGES:-1000}
# ImageMagick is slow: IM_IMAGES of the same images (the first ones) may be given to keep the run short.
im_images=${IM_IMAGES:-$images}

"$py" "$here/batch_fixtures.py" install "$work/q2" "$textures"
real="$here/../../shared/fixtures/quake2"
if [ -f "$real/colormap.pcx" ]; then "$py" "$here/batch_fixtures.py" install "$work/real" "$textures" "$real"; fi
"$py" "$here/batch_fixtures.py" pngs "$work/png" "$images"
"$py" "$here/batch_fixtures.py" palette "$work/q2/baseq2/pics/colormap.pcx" "$work/palette.png"
sync

seconds() {  # wall-clock seconds of one run of the command
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  e=$(date +%s%N)
  echo "scale=2; ($e - $s) / 1000000000" | bc
}
rate() { echo "scale=0; $1 / $2" | bc; }

echo "machine: $(nproc) cores; $textures textures, $images PNG images"
t=$(seconds "$bin" extract --dir "$work/q2" --out "$work/x-png")
echo "extract --format png      ${t} s  $(rate "$textures" "$t") files/s"
if [ -d "$work/real" ]; then
  t=$(seconds "$bin" extract --dir "$work/real" --out "$work/x-real")
  echo "extract --format png, real game textures  ${t} s  $(rate "$textures" "$t") files/s"
fi
t=$(seconds "$bin" extract --dir "$work/q2" --out "$work/x-orig" --format original)
echo "extract --format original ${t} s  $(rate "$textures" "$t") files/s"
t=$(seconds "$bin" wal --palette "$work/q2/baseq2/pics/colormap.pcx" --out "$work/wal" "$work"/png/*.png)
echo "vantorel wal              ${t} s  $(rate "$images" "$t") files/s"
t=$(seconds "$bin" wal --no-dither --palette "$work/q2/baseq2/pics/colormap.pcx" --out "$work/wal-n" "$work"/png/*.png)
echo "vantorel wal --no-dither  ${t} s  $(rate "$images" "$t") files/s"
mkdir -p "$work/im"
im=/usr/bin/mogrify-im6.q16
[ -x "$im" ] || im=/usr/bin/mogrify
echo "ImageMagick: $("$im" -version | head -1 | cut -d' ' -f2-3)"
subset=("$work"/png/*.png)
subset=("${subset[@]:0:$im_images}")
t=$(seconds "$im" -path "$work/im" -ordered-dither o8x8 -remap "$work/palette.png" "${subset[@]}")
echo "mogrify -ordered-dither o8x8 -remap ($im_images images)  ${t} s  $(echo "scale=2; $im_images / $t" | bc) files/s"
echo "written: $(find "$work/x-png" -name '*.png' | wc -l) PNG, $(find "$work/wal" -name '*.wal' | wc -l) WAL, $(ls "$work/im" | wc -l) ImageMagick PNG"
