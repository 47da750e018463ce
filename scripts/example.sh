#!/usr/bin/env bash
# Set-up, build and one run of the example host: the library's main job as a host sees it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target example_host
out="${1:-$root/build/example-output}"
mkdir -p "$out"
build/examples/example_host "$out"
