#!/usr/bin/env bash
# Pack export figures and ImageMagick as the quantisation peer.
#   bench/pack_peer.sh [build-dir]      (build-dir configured with -DVANTOREL_BENCH=ON; bench_pack built)
# 1. Each export mode in its own process (so that its peak RSS is its own), with the time split.
# 2. The lookup table, our quantisation of the 48 collection native images (level 0 only, and the
#    whole WAL writer), with the images and the palette dumped as PNG files.
# 3. ImageMagick's "-ordered-dither o4x4 -remap palette.png" of the same images in one process,
#    minus the same process without the two operators (PNG reading and writing only).
# ImageMagick comes from tools/install-deps.sh bench (Debian's imagemagick).
set -euo pipefail
build=${1:-build/pack-bench}
bench="$build/bench/bench_pack"
im=/usr/bin/convert-im6.q16
[ -x "$im" ] || im=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== export modes (real time, process CPU, split; peakRSS_MB is the process's high-water mark)"
for n in 0 1 2 3 4; do
  "$bench" --benchmark_filter="BM_Export/$n/" --benchmark_min_time=0.01 2>/dev/null | grep BM_Export
done

echo "== lookup table and quantisation of the collection's native images"
PACK_BENCH_DUMP="$work/img" "$bench" --benchmark_filter='ColorLUT|QuantiseNatives|WalNatives' 2>/dev/null |
  grep BM_ | tee "$work/ours.txt"

echo "== ImageMagick ($("$im" -version | head -1 | cut -d' ' -f2-3)), $(ls "$work"/img/native*.png | wc -l) images"
files=("$work"/img/native*.png)
best() {  # best of 3 runs, in milliseconds
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null
    e=$(date +%s%N)
    local ms=$(((e - s) / 1000000))
    if [ -z "$b" ] || [ "$ms" -lt "$b" ]; then b=$ms; fi
  done
  echo "$b"
}
remap=$(best "$im" "${files[@]}" -ordered-dither o4x4 -remap "$work/img/palette.png" "$work/out-%d.png")
plain=$(best "$im" "${files[@]}" "$work/plain-%d.png")
echo "ImageMagick remap run: ${remap} ms; PNG read/write only: ${plain} ms; quantisation: $((remap - plain)) ms"
ours=$(awk '/BM_QuantiseNatives/ {print $2}' "$work/ours.txt")
wal=$(awk '/BM_WalNatives/ {print $2}' "$work/ours.txt")
awk -v r="$remap" -v p="$plain" -v o="$ours" -v w="$wal" 'BEGIN {
  q = r - p; if (q < 1) q = 1;
  printf "ours, level 0: %.3f ms -> %.0fx faster than the remap alone (%.0fx than the whole run)\n", o, q / o, r / o;
  printf "ours, whole WAL writer (4 levels): %.3f ms -> %.0fx faster than the remap alone\n", w, q / w;
}'
