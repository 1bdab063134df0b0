#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a short, bounded time
# from its seed corpus. Usage: tools/fuzz-smoke.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVANTOREL_FUZZ=ON \
  -DVANTOREL_TESTS=OFF >/dev/null
targets=()
for f in fuzz/*_fuzz.cpp; do n="${f##*/}"; targets+=("fuzz_${n%_fuzz.cpp}"); done
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One fuzzer per core at a time (each is single-threaded).
run() {
  local bin=$1 name="${1##*/fuzz_}"
  local work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if "$bin" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=0 "$work" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name for ${seconds}s: ok"
  else
    echo "fuzz $name FAILED:"; tail -n 40 "build/fuzz/$name.log"; return 1
  fi
}
status=0
pids=()
for bin in build/fuzz/fuzz/fuzz_*; do
  run "$bin" & pids+=($!)
  if [ "${#pids[@]}" -ge "$(nproc)" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
