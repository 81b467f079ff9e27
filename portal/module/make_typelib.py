#!/usr/bin/env python3
"""Writes the portal library's type library Tarvelo_Library 3.0 as the C++ source that carries
its image in the module, from the interface description ITVLDLL.h (identities, the record
SWInfoRec, the members of ITVLDLL in vtable order with their parameters). The library holds the
record SWInfoRec, the interface ITVLDLL and the coclass TVLDLL.

usage: make_typelib.py <platform/com> <ITVLDLL.h> <output .cpp>
"""
import re
import sys

LIBRARY = {"name": "Tarvelo_Library", "version": (3, 0), "lcid": 0x409,
           "doc": "Tarvelo Library version 3.0"}
INTERFACE_DOC = "Interface for TVLDLL Object version 3.0"
CLASS_DOC = "TVLDLL version 3.0"
# The members' identifiers (memids); the header gives their order and parameters.
MEMIDS = {"Run": 112, "Init": 101, "SMSAuth": 102, "SMSRun": 113, "RunNonVis": 150,
          "SMSAuthNonVis": 151, "SMSRunNonVis": 152, "SchrOper": 160}
FIRST_ENTRY = 3  # after IUnknown's three


def fail(message):
    sys.exit("make_typelib: " + message)


def guid_text(header, name):
    m = re.search(r"\b%s\s*=\s*(\{[^;]*\});" % re.escape(name), header)
    if m is None:
        fail("no %s in the interface header" % name)
    n = [int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]+)", m.group(1))]
    if len(n) != 11:
        fail("malformed %s" % name)
    return "{%08X-%04X-%04X-%02X%02X-%s}" % (n[0], n[1], n[2], n[3], n[4],
                                             "".join("%02X" % b for b in n[5:]))


def struct_body(header, name):
    m = re.search(r"\bstruct %s\b[^{]*\{(.*?)\n\};" % name, header, re.S)
    if m is None:
        fail("no struct %s in the interface header" % name)
    return re.sub(r"//[^\n]*", "", m.group(1))


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    sys.path.insert(0, argv[1])
    import typelib_image as tlb  # noqa: E402
    header = open(argv[2], encoding="utf-8").read()
    types = {"BSTR": "BSTR", "SHORT": "I2", "INT": "INT", "SWInfoRec": ("USERDEFINED", "SWInfoRec")}

    fields = re.findall(r"\bBSTR\s+(\w+);", struct_body(header, "SWInfoRec"))
    if len(fields) != 4:
        fail("SWInfoRec should have four BSTR fields")
    record = tlb.Type(tlb.TKIND_RECORD, "SWInfoRec", guid_text(header, "GUID_SWInfoRec"),
                      size=8 * len(fields), alignment=8,
                      vars=[tlb.Var(f, 0x40000000 + i, "BSTR", 8 * i, kind=tlb.VAR_PERINSTANCE)
                            for i, f in enumerate(fields)])

    funcs = []
    body = struct_body(header, "ITVLDLL")
    for position, m in enumerate(re.finditer(
            r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([^)]*)\)\s*=\s*0;", body)):
        name, params = m.group(1), []
        for item in [p.strip() for p in m.group(2).split(",") if p.strip()]:
            pm = re.fullmatch(r"(\w+)\s*(\*?)\s*(\w+)", " ".join(item.split()))
            if pm is None or pm.group(1) not in types:
                fail("cannot read parameter %r of %s" % (item, name))
            vtype = types[pm.group(1)]
            if pm.group(2):
                # Every pointer parameter of the interface is [in, out].
                params.append((pm.group(3), ("PTR", vtype), tlb.PARAMFLAG_FIN | tlb.PARAMFLAG_FOUT))
            else:
                params.append((pm.group(3), vtype, tlb.PARAMFLAG_FIN))
        if name not in MEMIDS:
            fail("no memid for %s" % name)
        funcs.append(tlb.Func(name, MEMIDS[name], tlb.INVOKE_FUNC, FIRST_ENTRY + position, params))
    if [f.name for f in funcs] != list(MEMIDS):
        fail("the interface's members are not those of the memid table: %s" % [f.name for f in funcs])

    lib = tlb.Library(LIBRARY["name"], guid_text(header, "LIBID_Tarvelo_Library"),
                      LIBRARY["version"], LIBRARY["lcid"], LIBRARY["doc"])
    lib.types.append(record)
    lib.types.append(tlb.Type(
        tlb.TKIND_INTERFACE, "ITVLDLL", guid_text(header, "IID_ITVLDLL"), INTERFACE_DOC,
        flags=tlb.TYPEFLAG_FOLEAUTOMATION, impls=[("IUnknown", 0)], funcs=funcs,
        vft_entries=FIRST_ENTRY + len(funcs), size=8, alignment=8))
    lib.types.append(tlb.Type(
        tlb.TKIND_COCLASS, "TVLDLL", guid_text(header, "CLSID_TVLDLL"), CLASS_DOC,
        flags=tlb.TYPEFLAG_FCANCREATE, impls=[("ITVLDLL", tlb.IMPLTYPEFLAG_FDEFAULT)],
        size=8, alignment=8))
    with open(argv[3], "w", encoding="utf-8") as f:
        f.write(tlb.cpp_source(lib, "portal/module/make_typelib.py"))


if __name__ == "__main__":
    main(sys.argv)
