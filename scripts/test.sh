#!/usr/bin/env bash
# Set-up, build and the whole test suite: unit tests under CTest, then each fuzz target briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs="${VELMORA_JOBS:-$(nproc)}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
seconds="${VELMORA_FUZZ_SECONDS:-20}"
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  work="build-fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work"
  echo "== $name (${seconds}s)"
  args=("$work")
  [ -d "$corpus" ] && args+=("$corpus")
  log="build-fuzz/${name}.log"
  # A fixed seed makes the brief run repeatable: what passes here passes on a clean machine of the
  # same speed, and a failure can be replayed. Long exploratory runs happen outside this script.
  if ! "$target" -seed="${VELMORA_FUZZ_SEED:-1}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
      -artifact_prefix="$root/build-fuzz/" "${args[@]}" >"$log" 2>&1; then
    # The whole report (stack, input bytes) is what makes a failure on a clean machine fixable.
    tail -n 80 "$log"
    for artifact in "$root"/build-fuzz/crash-* "$root"/build-fuzz/timeout-* "$root"/build-fuzz/oom-*; do
      [ -f "$artifact" ] && { echo "input $(basename "$artifact"):"; od -A d -c "$artifact" | head -n 40; }
    done
    echo "fuzz target $name failed"
    exit 1
  fi
  tail -n 2 "$log"
done
echo "all tests passed"
