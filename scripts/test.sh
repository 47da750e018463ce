#!/usr/bin/env bash
# Set-up, build and the whole test suite: unit tests under CTest, the unit tests again under the
# sanitizers (see below), then each fuzz target briefly. Warnings are errors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh --tests
jobs="${VELMORA_JOBS:-$(nproc)}"

# The tests, benchmarks and example are named on: a build folder the example command configured
# without them must not keep them off.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
  -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_EXAMPLES=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# One clang build under AddressSanitizer and UndefinedBehaviorSanitizer serves both the sanitized
# unit tests and the fuzz targets: the library is compiled once for both, with libFuzzer's coverage
# hooks (which the sanitizer runtime answers in the plain test program). VELMORA_SANITIZER_PASS=0
# leaves the sanitized unit tests out of a quick local run (the fuzz targets still run). It compiles
# at -O1 with line tables only (-g1): enough for reports with file and line, and what keeps the
# whole script within a CI run on two cores. The tests run in one process per job (GoogleTest
# shards) rather than one per test as CTest does: a sanitized start-up costs more than most tests.
# Leak checks stay off: OpenCV, TBB and glog keep process-lifetime allocations on purpose. The
# CTest-only packaging checks (installed package, export list, a plain host linking the library)
# check linking, not code, and run in the plain pass only: a sanitized library needs the sanitizer
# runtime loaded first, which a plain host does not do.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=ON \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_EXAMPLES=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build build-sanitize -j "$jobs"
if [ "${VELMORA_SANITIZER_PASS:-1}" != 0 ]; then
  logs="$(mktemp -d "$root/build-sanitize/run.XXXXXX")"
  pids=()
  for ((shard = 0; shard < jobs; ++shard)); do
    # From the folder CTest runs them in, bounded in time like there (a hang ends the shard).
    (cd build-sanitize/cmake/tests &&
      ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" timeout 1800 ./velmora_tests) >"$logs/shard$shard" 2>&1 &
    pids+=("$!")
  done
  failed=0
  for ((shard = 0; shard < jobs; ++shard)); do
    if ! wait "${pids[$shard]}"; then
      # The failing test's name and the sanitizer's report (stack, source lines) end the log.
      tail -n 80 "$logs/shard$shard"
      failed=1
    fi
  done
  [ "$failed" = 0 ] || { echo "sanitized unit tests failed"; exit 1; }
  grep -h '^\[  PASSED  \]' "$logs"/shard* | awk '{ n += $4 } END { print "sanitized unit tests: " n " passed" }'
  rm -rf "$logs"
fi

seconds="${VELMORA_FUZZ_SECONDS:-10}"
# Each target starts from its seed corpus alone, in a folder made for this run, and leaves its
# findings there: nothing from an earlier run (work corpus, crash files) shapes or fails this one.
# Targets are taken from the sources, so a binary left behind by a removed target never runs.
runs="$(mktemp -d "$root/build-sanitize/run.XXXXXX")"
for source in fuzz/*.cpp; do
  name="$(basename "$source" .cpp)"
  target="build-sanitize/fuzz/fuzz_$name"
  [ -x "$target" ] || { echo "fuzz target $name was not built"; exit 1; }
  work="$runs/$name"
  mkdir -p "$work/corpus" "$work/findings"
  [ -d "fuzz/corpus/$name" ] && cp -R "fuzz/corpus/$name/." "$work/corpus/"
  echo "== fuzz_$name (${seconds}s)"
  log="$work/log"
  # A fixed seed makes the brief run repeatable: what passes here passes on a clean machine of the
  # same speed, and a failure can be replayed. Long exploratory runs happen outside this script.
  if ! "$target" -seed="${VELMORA_FUZZ_SEED:-1}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=0 -artifact_prefix="$work/findings/" "$work/corpus" >"$log" 2>&1; then
    # The whole report (stack, input bytes) is what makes a failure on a clean machine fixable.
    tail -n 80 "$log"
    for artifact in "$work"/findings/*; do
      [ -f "$artifact" ] && { echo "input $(basename "$artifact"):"; od -A d -c "$artifact" | head -n 40; }
    done
    echo "fuzz target $name failed"
    exit 1
  fi
  tail -n 2 "$log"
done
rm -rf "$runs"
echo "all tests passed"
