#!/usr/bin/env bash
# Installs the Debian packages (and, for tests, the npm packages) that are missing; quick when none is.
# Usage: tools/install-deps.sh run|test|bench
set -euo pipefail
cd "$(dirname "$0")/.."

build=(build-essential cmake pkg-config libcpp-httplib-dev libssl-dev libbrotli-dev nlohmann-json3-dev
       libre2-dev libcurl4-openssl-dev libpng-dev libjpeg62-turbo-dev libgif-dev libzip-dev zlib1g-dev
       ca-certificates xdg-utils)
# Only for the benchmarks' peers (bench/*.sh), never needed by the tests.
bench=(imagemagick)
test=(libgtest-dev googletest libbenchmark-dev python3 python3-pil chromium openssl clang libclang-rt-14-dev)

wanted=("${build[@]}")
if [ "${1:-run}" = test ]; then
  wanted+=("${test[@]}")
  # Node.js may come from elsewhere with npm inside it; ask Debian only for what is missing.
  command -v node >/dev/null || wanted+=(nodejs)
  command -v npm >/dev/null || wanted+=(npm)
fi
if [ "${1:-run}" = bench ]; then wanted+=("${bench[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' packages exactly as locked; installed again whenever the lock file changes.
# playwright-core stays at a release that runs on Debian 12's own Node.js (18).
if [ "${1:-run}" = test ] && [ -f tests/browser/package-lock.json ]; then
  if ! cmp -s tests/browser/package-lock.json tests/browser/node_modules/.installed-lock.json; then
    (cd tests/browser && npm ci --no-audit --no-fund --silent && cp package-lock.json node_modules/.installed-lock.json)
  fi
fi
