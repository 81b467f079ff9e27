#!/usr/bin/env python3
"""Writes the crypto module's type library VARDECLib as the C++ source that carries its image in
the module, from the tables that already describe it: the enumerations (vd_enums.inc), the member
table (palvex_members.inc) with the members' help strings (palvex_help.inc), and the identities
in the interface header. The library holds, in this order, the 15 enumerations, the dual
interface IPalvex and the coclass Palvex.

usage: make_typelib.py <platform/com> <vd_enums.inc> <palvex_members.inc> <palvex_help.inc>
                       <ipalvex.h> <output .cpp>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_vardec_header import entries, guid  # noqa: E402  (the member table's one reader)

LIBRARY = {
    "name": "VARDECLib",
    "lcid": 0x409,
    "doc": "Kryptografický modul Vardec verze 5.2",
    "help_file": "VardecHelp.chm",
}
INTERFACE_DOC = "IPalvex Interface"
CLASS_DOC = "Kryptografický modul Vardec verze 5.2"

# Parameters whose values are those of an enumeration (declared as 32-bit integers in C++).
ENUM_PARAMETERS = {
    "eAddCerts": "VdAddSenderCertOptions",
    "nCertType": "VdCertTypeOptions",
    "eHashAlg": "VdHashAlgorithms",
    "HashAlg": "VdHashAlgorithms",
    "eGuidForm": "VdGuidForm",
}

# C++ parameter types of the member table and their types in the library.
TYPES = {
    "BSTR": "BSTR", "LONG": "I4", "INT": "INT", "UINT": "UINT", "SHORT": "I2",
    "ULONGLONG": "UI8", "SAFEARRAY*": ("SAFEARRAY", "UI1"),
}

FIRST_ENTRY = 7  # IUnknown's three and IDispatch's four come first
FIRST_PROPERTY, FIRST_HIDDEN = 138, 275


def fail(message):
    sys.exit("make_typelib: " + message)


def guid_text(header, name):
    """The registry form of a GUID constant of the interface header."""
    numbers = [int(n, 16) for n in re.findall(r"0x([0-9A-Fa-f]+)", guid(header, name))]
    if len(numbers) != 11:
        fail("malformed %s" % name)
    return "{%08X-%04X-%04X-%02X%02X-%s}" % (
        numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
        "".join("%02X" % b for b in numbers[5:]))


def number(header, name):
    m = re.search(r"\b%s\s*=\s*(\d+);" % re.escape(name), header)
    if m is None:
        fail("no %s in the interface header" % name)
    return int(m.group(1))


def enumerations(text):
    """[(name, guid, help, [(name, value, help)])] of the enumeration table, in its order."""
    text = re.sub(r"//[^\n]*", "", text)
    found, current = [], None
    for m in re.finditer(r'\b(VD_ENUM|VD_VALUE|VD_ENUM_END)\(([^\n]*)\)\s*$', text, re.M):
        args = [a.strip() for a in re.findall(r'"[^"]*"|[^,]+', m.group(2))]
        if m.group(1) == "VD_ENUM":
            current = (args[0], args[1].strip('"'), args[2].strip('"'), [])
            found.append(current)
        elif m.group(1) == "VD_VALUE":
            if current is None or args[0] != current[0]:
                fail("a value outside its enumeration: %s" % args)
            current[3].append((args[2], int(args[3], 0), args[4].strip('"')))
        else:
            current = None
    return found


def help_strings(text):
    text = re.sub(r"//[^\n]*", "", text)
    return {m.group(1): m.group(2) for m in re.finditer(r'VD_HELP\((\w+),\s*"([^"]*)"\)', text)}


def parameters(com, kind, enum_names):
    """The library parameters of an entry's C++ parameter list."""
    inner = com.strip()[1:-1].strip()
    if not inner:
        return []
    items = [p.strip() for p in inner.split(",")]
    result = []
    for item in items:
        m = re.fullmatch(r"([A-Z]+)\s*(\**)\s*(\w+)", item)
        if m is None:
            fail("cannot read parameter %r" % item)
        base, stars, name = m.group(1) + ("*" if m.group(1) == "SAFEARRAY" else ""), \
            len(m.group(2)) - (1 if m.group(1) == "SAFEARRAY" else 0), m.group(3)
        if base not in TYPES:
            fail("no library type for %r" % item)
        vtype = TYPES[base]
        if name in ENUM_PARAMETERS:
            if ENUM_PARAMETERS[name] not in enum_names or base != "LONG":
                fail("parameter %s is not a 32-bit enumeration value" % name)
            vtype = ("USERDEFINED", ENUM_PARAMETERS[name])
        for _ in range(stars):
            vtype = ("PTR", vtype)
        result.append([name, vtype, tlb.PARAMFLAG_FOUT if stars else tlb.PARAMFLAG_FIN])
    # The last output of a method or a get is the call's value for automation clients.
    if kind in ("METHOD", "GET") and result and result[-1][2] == tlb.PARAMFLAG_FOUT:
        result[-1][2] |= tlb.PARAMFLAG_FRETVAL
    return [tuple(p) for p in result]


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    global tlb
    sys.path.insert(0, argv[1])
    import typelib_image as tlb  # noqa: E402
    read = lambda path: open(path, encoding="utf-8").read()  # noqa: E731
    enums = enumerations(read(argv[2]))
    members = entries(read(argv[3]))
    helps = help_strings(read(argv[4]))
    header = read(argv[5])

    lib = tlb.Library(LIBRARY["name"], guid_text(header, "LIBID_VARDECLib"),
                      (number(header, "kVardecLibMajor"), number(header, "kVardecLibMinor")),
                      LIBRARY["lcid"], LIBRARY["doc"], LIBRARY["help_file"])
    enum_names = set()
    for name, uuid, doc, values in enums:
        enum_names.add(name)
        lib.types.append(tlb.Type(
            tlb.TKIND_ENUM, name, uuid, doc, size=4, alignment=4,
            vars=[tlb.Var(v, 0x40000000 + i, "I4", value, vdoc)
                  for i, (v, value, vdoc) in enumerate(values)]))

    kinds = {"METHOD": tlb.INVOKE_FUNC, "GET": tlb.INVOKE_PROPERTYGET, "PUT": tlb.INVOKE_PROPERTYPUT}
    funcs = []
    for position, e in enumerate(members):
        memid = int(e["id"])
        if memid >= FIRST_HIDDEN:
            doc, context, flags = "", 0, tlb.FUNCFLAG_FHIDDEN
        else:
            if e["disp"] not in helps:
                fail("no help string for %s" % e["disp"])
            doc, flags = helps[e["disp"]], 0
            context = 1000 + memid if memid < FIRST_PROPERTY else 2000 + memid - 137
        funcs.append(tlb.Func(e["disp"], memid, kinds[e["kind"]], FIRST_ENTRY + position,
                              parameters(e["com"], e["kind"], enum_names), doc, context, flags))
    lib.types.append(tlb.Type(
        tlb.TKIND_DISPATCH, "IPalvex", guid_text(header, "IID_IPalvex"), INTERFACE_DOC,
        flags=tlb.TYPEFLAG_FDUAL | tlb.TYPEFLAG_FOLEAUTOMATION | tlb.TYPEFLAG_FDISPATCHABLE,
        impls=[("IDispatch", 0)], funcs=funcs, vft_entries=FIRST_ENTRY + len(members),
        size=8, alignment=8))
    lib.types.append(tlb.Type(
        tlb.TKIND_COCLASS, "Palvex", guid_text(header, "CLSID_Palvex"), CLASS_DOC,
        flags=tlb.TYPEFLAG_FCANCREATE, impls=[("IPalvex", tlb.IMPLTYPEFLAG_FDEFAULT)],
        size=8, alignment=8))

    source = tlb.cpp_source(lib, "crypto/com/make_typelib.py")
    with open(argv[6], "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main(sys.argv)
