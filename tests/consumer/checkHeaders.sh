#!/usr/bin/env bash
# The installed headers compile without a warning for hosts that build with -Werror, with g++ and
# clang++, at -std=c++17 and -std=c++20; third-party headers are included as system headers, as a
# host's build includes them.
#   checkHeaders.sh PREFIX COMPILER STANDARD alone      each header as the only include of a file
#   checkHeaders.sh PREFIX COMPILER STANDARD together   all headers in one file
# A header that needs an include it does not make fails alone; a warning shows the same either way,
# so the test suite runs each header alone with two of the four compiler and standard pairs and all
# headers together with the other two (every header alone four times would cost minutes of CI).
set -euo pipefail
prefix="$1"
compiler="$2"
standard="$3"
mode="$4"
include="$prefix/include"
flags=(-std="$standard" -Wall -Wextra -Werror -fsyntax-only -x c++ -I"$include"
  -isystem /usr/include/opencv4 -isystem /usr/include/jsoncpp)
mapfile -t headers < <(cd "$include" && find . \( -name '*.hpp' -o -name '*.h' \) | sed 's#^\./##' | LC_ALL=C sort)
case "$mode" in
  alone)
    failed=0
    for name in "${headers[@]}"; do
      if ! printf '#include "%s"\n' "$name" | "$compiler" "${flags[@]}" -; then
        echo "$name does not compile on its own ($compiler -std=$standard)"
        failed=1
      fi
    done
    [ "$failed" = 0 ] || exit 1
    echo "${#headers[@]} installed headers compile each on its own with $compiler -std=$standard" ;;
  together)
    printf '#include "%s"\n' "${headers[@]}" | "$compiler" "${flags[@]}" -
    echo "${#headers[@]} installed headers compile together with $compiler -std=$standard" ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
