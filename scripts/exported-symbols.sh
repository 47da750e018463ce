#!/usr/bin/env bash
# The binary interface of the built library as a sorted list of demangled names.
#   scripts/exported-symbols.sh LIBRARY            prints it
#   scripts/exported-symbols.sh LIBRARY --check    compares it with the list kept in the tree
#   scripts/exported-symbols.sh LIBRARY --update   rewrites the list kept in the tree
# A change to what the library exports is then a visible diff in review.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kept="$root/cmake/package/exported-symbols.txt"
library="$1"
list() {
  # The linker's own markers (_edata, _end, __bss_start) are not part of the interface.
  nm -D --defined-only "$library" | awk '{print $3}' | grep -vxE '_edata|_end|__bss_start|_init|_fini' |
    c++filt | LC_ALL=C sort -u
}
case "${2:-}" in
  "") list ;;
  --update) list >"$kept" ;;
  --check)
    if ! diff -u "$kept" <(list); then
      echo "The exported symbols differ from cmake/package/exported-symbols.txt (lines with - are gone," \
        "+ are new). If the change is meant, run: scripts/exported-symbols.sh $library --update" >&2
      exit 1
    fi
    echo "exported symbols: $(list | wc -l), as listed" ;;
  *) echo "unknown mode $2" >&2; exit 2 ;;
esac
