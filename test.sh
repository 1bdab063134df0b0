#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan (installing what is missing), runs every test
# (unit, HTTP against the real binary, browser), then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
# -O1 with line tables only: about half the compile time of -O2 -g under the sanitizers, and
# reports still name file and line.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVANTOREL_SANITIZE=ON >/dev/null
cmake --build build/test -j"$(nproc)"
echo "== build: ${SECONDS}s"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j"$(nproc)" "$@"
echo "== build and tests: ${SECONDS}s"
tools/fuzz-smoke.sh 5
echo "== all: ${SECONDS}s"
