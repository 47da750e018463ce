#!/usr/bin/env bash
# Set-up, build and one run of the example host: the library's main job as a host sees it. It
# installs and builds only what the library and the example need (no tests, benchmarks or fuzzers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_EXAMPLES=ON
cmake --build build -j "$(nproc)" --target example_host
out="${1:-$root/build/example-output}"
mkdir -p "$out"
build/examples/example_host "$out"
