#!/usr/bin/env python3
"""Writes vardec.h, the crypto module's public C and C++ header, from the member table, the list
of plug-in entry points and the identities in the interface header, so the header cannot drift
from what the module exports.

usage: make_vardec_header.py <palvex_members.inc> <plugin_entries.inc> <ipalvex.h> <output vardec.h>
"""
import re
import sys

FIELDS = ("kind", "disp", "entry", "id", "rule", "exp", "com", "eng", "comargs", "expargs",
          "comouts", "expouts", "ret", "work")


def split_top_level(text):
    """The comma-separated arguments of a macro call, ignoring commas inside parentheses."""
    parts, depth, current = [], 0, []
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(c)
    parts.append("".join(current).strip())
    return parts


def entries(table):
    """Each VD_ENTRY(...) of the table as a dict of its fields, in table order."""
    text = re.sub(r"//[^\n]*", "", table)
    found = []
    for start in re.finditer(r"\bVD_ENTRY\(", text):
        i, depth = start.end(), 1
        while depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = split_top_level(text[start.end():i - 1])
        if len(args) != len(FIELDS):
            sys.exit("make_vardec_header: an entry with %d fields: %s" % (len(args), args[:3]))
        found.append(dict(zip(FIELDS, args)))
    if not found:
        sys.exit("make_vardec_header: no entries in the member table")
    return found


def plugins(listing):
    """Each VD_PLUGIN(name, (parameters)) of the plug-in list as (name, parameters), in order."""
    text = re.sub(r"//[^\n]*", "", listing)
    found = []
    for start in re.finditer(r"\bVD_PLUGIN\(", text):
        i, depth = start.end(), 1
        while depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = split_top_level(text[start.end():i - 1])
        if len(args) != 2:
            sys.exit("make_vardec_header: a plug-in entry with %d fields: %s" % (len(args), args))
        found.append((args[0], " ".join(args[1].split())))
    if not found:
        sys.exit("make_vardec_header: no entries in the plug-in list")
    return found


def guid(header, name):
    """The initialiser text of GUID constant `name` in the interface header."""
    m = re.search(r"\b%s\s*=\s*(\{[^;]*\});" % re.escape(name), header)
    if m is None:
        sys.exit("make_vardec_header: no %s in the interface header" % name)
    return " ".join(m.group(1).split())


def number(header, name):
    m = re.search(r"\b%s\s*=\s*(\d+);" % re.escape(name), header)
    if m is None:
        sys.exit("make_vardec_header: no %s in the interface header" % name)
    return m.group(1)


def parameters(text, this=None):
    """A parenthesised parameter list, with the object first when `this` is given."""
    inner = text.strip()[1:-1].strip()
    items = ([this] if this else []) + ([inner] if inner else [])
    return "(" + (", ".join(items) if items else "void") + ")"


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        table = entries(f.read())
    with open(argv[2], encoding="utf-8") as f:
        plugin_entries = plugins(f.read())
    with open(argv[3], encoding="utf-8") as f:
        header = f.read()

    out = []
    w = out.append
    w("/* vardec.h: the crypto module (libVardec.so) for C and C++ callers: the identities of its")
    w("   type library, class and interface, IPalvex as a vtable struct in its slot order, and every")
    w("   exported function with its own parameter order (which differs from the interface entry's")
    w("   for some). The functions return the module's message number (0 done); strings and arrays")
    w("   handed out are the caller's to free. Link libVardec.so and libnodrim_platform.so")
    w("   (pkg-config nodrim), or create Palvex through COM once the module is registered.")
    w("")
    w("   Generated from the module's member table at build time; do not edit. */")
    w("#ifndef VARDEC_H")
    w("#define VARDEC_H")
    w("")
    w('#include "nodrim_platform.h"')
    w("")
    w("/* LIBID_VARDECLib, version %s.%s; CLSID_Palvex (ProgID \"Vardec.Palvex\"); IID_IPalvex. */"
      % (number(header, "kVardecLibMajor"), number(header, "kVardecLibMinor")))
    for name in ("LIBID_VARDECLib", "CLSID_Palvex", "IID_IPalvex"):
        w("NODRIM_IDENTITY GUID %s = %s;" % (name, guid(header, name)))
    w("")
    w("typedef struct IPalvex IPalvex;")
    w("/* IPalvexVtbl: IUnknown's and IDispatch's entries, then one per member, each returning an")
    w("   HRESULT. */")
    w("typedef struct IPalvexVtbl {")
    w("  NODRIM_IDISPATCH_ENTRIES(IPalvex)")
    for e in table:
        w("  HRESULT(STDMETHODCALLTYPE* %s)%s;" % (e["entry"], parameters(e["com"], "IPalvex* This")))
    w("} IPalvexVtbl;")
    w("struct IPalvex {")
    w("  const IPalvexVtbl* lpVtbl;")
    w("};")
    w("")
    w("NODRIM_BEGIN_C")
    w("")
    exported = 0
    for e in table:
        m = re.fullmatch(r"EXP\((\w+)\)", e["exp"])
        if m is None:
            continue
        w("LONG WINAPI %s%s;" % (m.group(1), parameters(e["eng"])))
        exported += 1
    w("")
    w("/* The plug-in entry points: Windows-1250 texts in, reserved arguments ignored. elo_sign and")
    w("   elo_attach_signatures / elo_detach_signatures give 1 for success and 0 for failure (the")
    w("   reason in GetLastErrorNumberW); elo_sign_batch and elo_verify give the message number. */")
    for name, params in plugin_entries:
        w("LONG WINAPI %s%s;" % (name, parameters(params)))
    w("")
    w("NODRIM_END_C")
    w("")
    w("#endif /* VARDEC_H */")
    if exported == 0:
        sys.exit("make_vardec_header: the member table exports nothing")
    text = "\n".join(out) + "\n"
    # Rewritten only when it changes, so what includes it is not rebuilt for nothing.
    try:
        with open(argv[4], encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(argv[4], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
