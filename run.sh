#!/usr/bin/env bash
# Builds the release binary (installing what is missing) and runs it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=OFF >/dev/null
cmake --build build/release --target vantorel -j"$(nproc)"
exec build/release/vantorel "$@"
