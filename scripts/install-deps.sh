#!/usr/bin/env bash
# Installs the Debian 12 packages a build needs:
#   scripts/install-deps.sh           the library and the example host (scripts/packages.txt)
#   scripts/install-deps.sh --tests   also the tests, benchmarks and fuzz targets
#                                     (scripts/packages-tests.txt and the pinned npm readers)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=("$here/packages.txt")
case "${1:-}" in
  "") ;;
  --tests) lists+=("$here/packages-tests.txt") ;;
  *) echo "unknown option $1 (use --tests or nothing)" >&2; exit 2 ;;
esac
mapfile -t packages < <(cat "${lists[@]}" | grep -v '^\s*#' | grep -v '^\s*$')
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
[ "${1:-}" = --tests ] || exit 0

# Node.js and npm come with some machines from outside Debian (and then Debian's npm package
# conflicts with them); install Debian's only where there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nodejs npm
fi
# The pinned readers of other authors that the tests run on our files.
npm ci --prefix "$here/../tests/node" --no-audit --no-fund >/dev/null
