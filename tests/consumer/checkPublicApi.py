#!/usr/bin/python3
"""Every function an installed header offers a host must resolve in the shared library.

    checkPublicApi.py PREFIX LIBRARY

Parses all headers under PREFIX/include as one C++17 translation unit (libclang) and lists what a
host can end up calling without the body being in a header:
- functions, member functions and variables declared there but defined elsewhere (except members
  marked VELMORA_HIDDEN that hosts cannot bind to: private, protected or virtual hooks that only the
  library's own files call);
- any such function, hidden or not, that an inline function or template defined in a header calls
  other than through the vtable (the host compiles that body, so its call must link).
Each must be among the library's dynamic symbols; the missing ones are printed and the check fails.
"""
import os
import re
import subprocess
import sys

import clang.cindex as ci

K = ci.CursorKind
FUNCTIONS = {K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION}
TEMPLATES = {K.FUNCTION_TEMPLATE, K.CLASS_TEMPLATE, K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION}
REFERENCES = {K.CALL_EXPR, K.DECL_REF_EXPR, K.MEMBER_REF_EXPR}


def system_includes():
    """The include folders of the third-party headers ours include, as hosts get them."""
    cflags = subprocess.run(["pkg-config", "--cflags-only-I", "opencv4", "jsoncpp"], capture_output=True,
                            text=True).stdout.split()
    resource = subprocess.run(["clang", "-print-resource-dir"], capture_output=True, text=True).stdout.strip()
    folders = [flag[2:] for flag in cflags] + ["/usr/include/opencv4", "/usr/include/jsoncpp"]
    return [arg for folder in folders for arg in ("-isystem", folder)] + ["-isystem", resource + "/include"]


def dynamic_symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True)
    return {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}


def is_hidden(cursor):
    """A member marked hidden that hosts cannot bind to: a hook the library's own files share, which
    hosts cannot name (private or protected) or reach only through the vtable (virtual)."""
    if cursor.access_specifier == ci.AccessSpecifier.PUBLIC and not cursor.is_virtual_method():
        return False
    return "VELMORA_HIDDEN" in source_text(cursor)


_files = {}


def source_text(cursor):
    """The declaration as written (libclang gives no tokens for headers of an unsaved file's unit)."""
    extent = cursor.extent
    name = extent.start.file.name
    if name not in _files:
        with open(name, encoding="utf-8") as f:
            _files[name] = f.read().split("\n")
    lines = _files[name][extent.start.line - 1:extent.end.line]
    if not lines:
        return ""
    lines[-1] = lines[-1][:extent.end.column - 1]
    lines[0] = lines[0][extent.start.column - 1:]
    return "\n".join(lines)


def defined_in_headers(cursor):
    if cursor.get_definition() is not None:
        return True
    if cursor.kind in FUNCTIONS:
        # Defaulted and deleted functions count as defined where they are declared; so do the
        # members a compiler declares itself (their extent is the class's).
        if cursor.is_default_method() or is_implicit(cursor):
            return True
        return re.search(r"=\s*(default|delete)\s*$", source_text(cursor)) is not None
    return False


def is_implicit(cursor):
    parent = cursor.semantic_parent
    return parent is not None and parent.kind != K.TRANSLATION_UNIT and \
        (cursor.extent.start.offset, cursor.extent.end.offset) == (parent.extent.start.offset, parent.extent.end.offset)


def needs_symbol(cursor):
    """A declaration whose definition the host cannot see: it links against the library."""
    if cursor.linkage != ci.LinkageKind.EXTERNAL:
        return False
    if cursor.kind in FUNCTIONS:
        return not defined_in_headers(cursor) and not cursor.is_pure_virtual_method()
    if cursor.kind == K.VAR_DECL:
        # A constexpr or inline variable carries its value in the header.
        return not defined_in_headers(cursor) and not re.search(r"\b(constexpr|inline)\b", source_text(cursor))
    return False


def symbol_names(cursor):
    name = cursor.mangled_name
    if not name:
        return set()
    if cursor.kind in (K.CONSTRUCTOR, K.DESTRUCTOR):
        # libclang names one variant; a host constructs and destroys complete objects (C1, D1), which
        # compilers emit beside the base-object ones (C2, D2).
        for base, complete in (("C2E", "C1E"), ("D2E", "D1E")):
            name = name.replace(base, complete)
    return {name}


class Walker:
    def __init__(self, include_root):
        self.root = include_root
        self.required = {}  # symbol names (alternatives) -> readable name

    def ours(self, cursor):
        location = cursor.location.file
        return location is not None and os.path.realpath(location.name).startswith(self.root)

    def require(self, cursor, why):
        names = symbol_names(cursor)
        if names:
            readable = f"{cursor.semantic_parent.displayname}::{cursor.displayname}" \
                if cursor.semantic_parent and cursor.semantic_parent.kind != K.TRANSLATION_UNIT else cursor.displayname
            self.required.setdefault(frozenset(names), f"{readable} ({why}, {cursor.location.file.name}:"
                                                        f"{cursor.location.line})")

    def calls_in(self, body):
        """Functions called from a body that a host compiles."""
        for node in body.walk_preorder():
            if node.kind in REFERENCES and node.referenced is not None:
                target = node.referenced
                # A virtual function is called through the vtable, which the library fills.
                if target.kind in FUNCTIONS and target.is_virtual_method():
                    continue
                if target.kind in FUNCTIONS | {K.VAR_DECL} and self.ours(target) and needs_symbol(target):
                    self.require(target, f"used by an inline body in {os.path.basename(body.location.file.name)}")

    def walk(self, cursor, in_template=False):
        for child in cursor.get_children():
            if not self.ours(child):
                continue
            if child.kind == K.NAMESPACE and not child.spelling:
                continue  # internal linkage
            template = in_template or child.kind in TEMPLATES
            if child.kind in FUNCTIONS or child.kind == K.FUNCTION_TEMPLATE:
                if child.is_definition():
                    self.calls_in(child)
                elif not template and needs_symbol(child) and not is_hidden(child):
                    self.require(child, "declared")
                continue
            if child.kind == K.VAR_DECL and not template and needs_symbol(child) and not is_hidden(child):
                self.require(child, "declared")
                continue
            if child.kind == K.VAR_DECL or child.kind == K.FIELD_DECL:
                self.calls_in(child)  # initialisers compiled by the host
                continue
            self.walk(child, template)


def main():
    prefix, library = sys.argv[1], sys.argv[2]
    include_root = os.path.realpath(os.path.join(prefix, "include"))
    headers = sorted(os.path.join(folder, name) for folder, _, names in os.walk(include_root)
                     for name in names if name.endswith((".h", ".hpp")))
    source = "".join(f'#include "{header}"\n' for header in headers)
    args = ["-x", "c++", "-std=c++17", "-I", include_root] + system_includes()
    unit = ci.Index.create().parse("all_headers.cpp", args=args, unsaved_files=[("all_headers.cpp", source)])
    errors = [d for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
    for diagnostic in errors:
        print(diagnostic, file=sys.stderr)
    if errors:
        sys.exit("the installed headers do not compile together")

    walker = Walker(include_root)
    walker.walk(unit.cursor)
    exported = dynamic_symbols(library)
    missing = sorted(readable for names, readable in walker.required.items() if not names & exported)
    for readable in missing:
        print("not exported:", readable)
    print(f"{len(headers)} installed headers, {len(walker.required)} functions and variables a host links"
          f" against, {len(missing)} not exported")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
