#!/usr/bin/env bash
# The binary interface of the built library.
#   scripts/exported-symbols.sh LIBRARY            prints the kept list (see below)
#   scripts/exported-symbols.sh LIBRARY --check    compares the library with the list kept in the tree
#   scripts/exported-symbols.sh LIBRARY --update   rewrites the list kept in the tree
# The kept list is the strong symbols the library defines (functions and data of its sources,
# vtables of classes with a key function), demangled and sorted: the same at every optimisation
# level, so a change to it is a change to the interface, visible as a diff in review. Weak symbols
# (template instantiations, vtables of classes without a key function) come and go with inlining;
# the check only makes sure each of them belongs to a scope the library itself defines, so nothing of
# the standard library or of a third party's is offered to hosts.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kept="$root/cmake/package/exported-symbols.txt"
library="$1"
# The linker's own markers (_edata, _end, __bss_start) are not part of the interface.
defined() {
  nm -D --defined-only "$library" | awk -v kinds="$1" '$2 ~ kinds {print $3}' |
    grep -vxE '_edata|_end|__bss_start|_init|_fini' || true
}
list() { defined '^[TDBRG]$' | c++filt | LC_ALL=C sort -u; }
case "${2:-}" in
  "") list ;;
  --update) list >"$kept" ;;
  --check)
    if ! diff -u "$kept" <(list); then
      echo "The exported strong symbols differ from cmake/package/exported-symbols.txt (lines with - are" \
        "gone, + are new). If the change is meant, run: scripts/exported-symbols.sh $library --update" >&2
      exit 1
    fi
    python3 "$root/scripts/foreignSymbols.py" <(defined '^[TDBRG]$') <(defined '^[WVu]$')
    echo "exported symbols: $(list | wc -l) strong ones, as listed; $(defined '^[WVu]$' | wc -l) weak ones, all of the library's own scopes" ;;
  *) echo "unknown mode $2" >&2; exit 2 ;;
esac
