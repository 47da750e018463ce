#!/usr/bin/env python3
"""Weak exported symbols that are not the library's own.

    foreignSymbols.py STRONG WEAK    (files of mangled names, one a line)

The scopes the library owns are the outermost names of its strong symbols (its namespaces, its
global classes and functions); in OpenCV's namespace `cv`, which the library adds to, the name
inside it. A weak symbol (a template instantiation, a vtable or type information of a class without
a key function) must belong to one of them; the others are printed and the check fails.
"""
import re
import subprocess
import sys

# Namespaces of others: the library may add to `cv` but never owns it; `std` never.
SHARED = {"cv"}
# vtable, VTT, construction vtable, typeinfo, typeinfo name, thread-local init and wrapper, guard
# variable, reference temporary; thunks with their offsets.
SPECIAL = re.compile(r"^(TV|TT|TC|TI|TS|TH|TW|GV|GR|Th n?\d+_|Tv n?\d+_n?\d+_|Tc)".replace(" ", ""))


def scope(mangled):
    """The outermost two names of a mangled symbol, as far as they are plain source names."""
    rest = mangled[2:] if mangled.startswith("_Z") else mangled
    rest = SPECIAL.sub("", rest)
    if rest.startswith("Z"):  # an entity local to a function: the function's scope
        rest = rest[1:]
    if rest.startswith("N"):
        rest = re.sub(r"^N[rVKRO]*", "", rest)
    names = []
    while len(names) < 2:
        if rest.startswith("St"):
            return ("std",)
        match = re.match(r"L?(\d+)", rest)
        if not match:
            break
        length = int(match.group(1))
        start = match.end()
        names.append(rest[start:start + length])
        rest = rest[start + length:]
    return tuple(names)


def main():
    strong = [line.strip() for line in open(sys.argv[1]) if line.strip()]
    weak = [line.strip() for line in open(sys.argv[2]) if line.strip()]
    owned = set()
    for name in strong:
        parts = scope(name)
        if parts and parts[0] != "std":
            owned.add(parts[:2] if parts[0] in SHARED else parts[:1])
    foreign = [name for name in weak
               if not scope(name) or (scope(name)[:2] if scope(name)[0] in SHARED else scope(name)[:1]) not in owned]
    if foreign:
        demangled = subprocess.run(["c++filt"], input="\n".join(foreign), capture_output=True, text=True).stdout
        print("Exported symbols of scopes the library does not own (hide them):", file=sys.stderr)
        print(demangled, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
