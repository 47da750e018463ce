#!/usr/bin/env bash
# Installs the Debian 12 packages the library, its tests, benchmarks and fuzzers need.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t packages < <(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$')
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js and npm come with some machines from outside Debian (and then Debian's npm package
# conflicts with them); install Debian's only where there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nodejs npm
fi
# The pinned readers of other authors that the tests run on our files.
npm ci --prefix "$here/../tests/node" --no-audit --no-fund >/dev/null
