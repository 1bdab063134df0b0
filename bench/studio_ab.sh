#!/usr/bin/env bash
# The studio preview before and after: two release builds' programs run in turns (old, new, old, new)
# so that a busy machine slows both alike.
#   bench/studio_ab.sh OLD_DIR NEW_DIR [rounds]
# Each directory holds preset_hashes, bench_studio_preview and bench_presets_and_layers (the
# bench/ folder of a build configured with -DVANTOREL_BENCH=ON, or a copy of those programs).
# 1. The SHA-256 lines of every preset's pictures: nothing is printed when the two builds agree.
# 2. The whole preview answer of all 48 presets (Preview/N, median of 5 real-time repetitions); an
#    old build whose benchmark knows only Preview/0-7 shows those and the render of the rest (BM_Preset/N).
# 3. Sixteen layers against their base, both rendered in one loop (the ratio counter).
set -euo pipefail
old=${1:?old directory}
new=${2:?new directory}
rounds=${3:-2}

echo "== preset_hashes diff (empty: the same pixels and PNG bytes)"
diff <("$old/preset_hashes") <("$new/preset_hashes") && echo "identical"

medians() {  # program filter: "name median" lines
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ {sub(/_median/, "", $1); print $1, $2, $3}'
}

for r in $(seq 1 "$rounds"); do
  for side in old new; do
    dir=$old; [ "$side" = new ] && dir=$new
    echo "== round $r, $side: Preview (ms, real time)"
    medians "$dir/bench_studio_preview" '^Preview/'
    echo "== round $r, $side: BM_Preset render (ms, real time)"
    medians "$dir/bench_presets_and_layers" '^BM_Preset/'
    echo "== round $r, $side: sixteen layers against their base"
    "$dir/bench_presets_and_layers" --benchmark_filter='BM_SixteenLayersAgainstBase' 2>/dev/null | grep '^BM_'
  done
done
