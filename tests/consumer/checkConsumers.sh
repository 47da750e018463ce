#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds the consumer hosts against it the three
# ordinary ways: find_package, pkg-config and a plain -lvelmora_core. Each host creates a handle,
# saves it and releases it.
set -euo pipefail
build="$1"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$prefix/lib"
[ -d "$libdir" ] || libdir="$(dirname "$(find "$prefix" -name 'libvelmora_core.so' | head -n 1)")"

printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$scratch/triangle.obj"
run() {
  local name="$1"
  shift
  rm -f "$scratch/out.obj"
  LD_LIBRARY_PATH="$libdir" "$@" "$scratch/triangle.obj" "$scratch/out.obj"
  grep -q '^f ' "$scratch/out.obj" || { echo "$name wrote no faces"; exit 1; }
  echo "$name: ok"
}

cmake -S "$here" -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
run "find_package C host" "$scratch/cmake/consumer_c"
run "find_package C++ host" "$scratch/cmake/consumer_cpp"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -o "$scratch/pc_c" "$here/consumer.c" $(pkg-config --cflags --libs velmora_core)
# shellcheck disable=SC2046
c++ -std=c++17 -o "$scratch/pc_cpp" "$here/consumer.cpp" $(pkg-config --cflags --libs velmora_core)
run "pkg-config C host" "$scratch/pc_c"
run "pkg-config C++ host" "$scratch/pc_cpp"

cc -o "$scratch/plain_c" "$here/consumer.c" -I"$prefix/include" -L"$libdir" -lvelmora_core
run "plain -lvelmora_core C host" "$scratch/plain_c"
