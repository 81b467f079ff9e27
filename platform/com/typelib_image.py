"""Writes type-library images, the format platform/com/typelib_data.h describes and the platform's
LoadTypeLib reads, and the C++ source that puts an image into a module's ".typelib" section.
Modules describe their library with the classes below in their own generator script.
"""
import struct

# Type kinds, flags and types, with the platform's numbers.
TKIND_ENUM, TKIND_RECORD, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS = 0, 1, 3, 4, 5
TYPEFLAG_FCANCREATE = 0x2
TYPEFLAG_FHIDDEN = 0x10
TYPEFLAG_FDUAL = 0x40
TYPEFLAG_FNONEXTENSIBLE = 0x80
TYPEFLAG_FOLEAUTOMATION = 0x100
TYPEFLAG_FDISPATCHABLE = 0x1000
FUNCFLAG_FHIDDEN = 0x40
IMPLTYPEFLAG_FDEFAULT = 0x1
PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL = 0x1, 0x2, 0x8
INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT = 1, 2, 4
FUNC_PUREVIRTUAL, FUNC_DISPATCH = 1, 4
VAR_PERINSTANCE, VAR_CONST = 0, 2
VT = {"I2": 2, "I4": 3, "BSTR": 8, "BOOL": 11, "VARIANT": 12, "UI1": 17, "UI8": 21, "INT": 22,
      "UINT": 23, "VOID": 24, "HRESULT": 25, "PTR": 26, "SAFEARRAY": 27, "USERDEFINED": 29}
IMPORTED_REF = 0x80000000

# The standard types a library may import, by name.
STANDARD_TYPES = {
    "IUnknown": "{00000000-0000-0000-C000-000000000046}",
    "IDispatch": "{00020400-0000-0000-C000-000000000046}",
}


def guid_bytes(text):
    """The 16 bytes of a GUID in memory order from its registry form."""
    t = text.strip("{}")
    parts = t.split("-")
    if [len(p) for p in parts] != [8, 4, 4, 4, 12]:
        raise ValueError("not a GUID: %s" % text)
    tail = bytes.fromhex(parts[3] + parts[4])
    return struct.pack("<IHH", int(parts[0], 16), int(parts[1], 16), int(parts[2], 16)) + tail


class Func:
    """An entry of an interface: params are (name, type, flags); types are names of VT, a tuple
    ("PTR", type) / ("SAFEARRAY", type), or ("USERDEFINED", type name of the library)."""

    def __init__(self, name, memid, invkind, vft_index, params, doc="", help_context=0,
                 flags=0, funckind=FUNC_PUREVIRTUAL):
        self.name, self.memid, self.invkind = name, memid, invkind
        self.vft_index, self.params, self.doc = vft_index, params, doc
        self.help_context, self.flags, self.funckind = help_context, flags, funckind


class Var:
    """A constant of an enumeration (value) or a field of a record (offset)."""

    def __init__(self, name, memid, vtype, value, doc="", help_context=0, kind=VAR_CONST):
        self.name, self.memid, self.vtype, self.value = name, memid, vtype, value
        self.doc, self.help_context, self.kind = doc, help_context, kind


class Type:
    def __init__(self, kind, name, guid, doc="", help_context=0, flags=0, impls=(), funcs=(),
                 vars=(), vft_entries=0, size=0, alignment=4, version=(0, 0)):
        self.kind, self.name, self.guid, self.doc = kind, name, guid, doc
        self.help_context, self.flags = help_context, flags
        self.impls = list(impls)  # (type name, implflags)
        self.funcs, self.vars = list(funcs), list(vars)
        self.vft_entries, self.size, self.alignment = vft_entries, size, alignment
        self.version = version


class Library:
    def __init__(self, name, guid, version, lcid, doc="", help_file="", help_context=0,
                 flags=0):
        self.name, self.guid, self.version, self.lcid = name, guid, version, lcid
        self.doc, self.help_file, self.help_context, self.flags = doc, help_file, help_context, flags
        self.types = []


class _Writer:
    def __init__(self, lib):
        self.lib = lib
        self.index = {t.name: i for i, t in enumerate(lib.types)}
        self.imports = []
        self.out = bytearray()

    def ref(self, name):
        if name in self.index:
            return self.index[name]
        if name not in STANDARD_TYPES:
            raise ValueError("no type named %s" % name)
        if name not in self.imports:
            self.imports.append(name)
        return IMPORTED_REF | self.imports.index(name)

    def u8(self, v):
        self.out += struct.pack("<B", v)

    def u16(self, v):
        self.out += struct.pack("<H", v)

    def u32(self, v):
        self.out += struct.pack("<I", v & 0xFFFFFFFF)

    def text(self, s):
        data = s.encode("utf-8")
        self.u32(len(data))
        self.out += data

    def tdesc(self, t):
        if isinstance(t, str):
            self.u16(VT[t])
        elif t[0] in ("PTR", "SAFEARRAY"):
            self.u16(VT[t[0]])
            self.tdesc(t[1])
        elif t[0] == "USERDEFINED":
            self.u16(VT["USERDEFINED"])
            self.u32(self.ref(t[1]))
        else:
            raise ValueError("bad type %r" % (t,))

    def body(self):
        lib = self.lib
        types = _Writer(lib)
        types.index, types.imports = self.index, self.imports
        for t in lib.types:
            types.u8(t.kind)
            types.out += guid_bytes(t.guid)
            types.u16(t.flags)
            types.u16(t.version[0])
            types.u16(t.version[1])
            types.text(t.name)
            types.text(t.doc)
            types.u32(t.help_context)
            types.u16(t.vft_entries * 8)
            types.u32(t.size)
            types.u16(t.alignment)
            types.u16(len(t.impls))
            for name, flags in t.impls:
                types.u32(types.ref(name))
                types.u32(flags)
            types.u16(len(t.funcs))
            for f in t.funcs:
                types.u32(f.memid)
                types.u8(f.invkind)
                types.u8(f.funckind)
                types.u16(f.vft_index * 8)
                types.u16(f.flags)
                types.tdesc("HRESULT")
                types.text(f.name)
                types.text(f.doc)
                types.u32(f.help_context)
                types.u16(len(f.params))
                for pname, ptype, pflags in f.params:
                    types.text(pname)
                    types.tdesc(ptype)
                    types.u16(pflags)
            types.u16(len(t.vars))
            for v in t.vars:
                types.u32(v.memid)
                types.u8(v.kind)
                types.u16(0)
                types.tdesc(v.vtype)
                types.u32(v.value)
                types.text(v.name)
                types.text(v.doc)
                types.u32(v.help_context)
        # The imports are known only once the types are written; they come before them.
        self.out += guid_bytes(lib.guid)
        self.u16(lib.version[0])
        self.u16(lib.version[1])
        self.u32(lib.lcid)
        self.u16(lib.flags)
        self.text(lib.name)
        self.text(lib.doc)
        self.text(lib.help_file)
        self.u32(lib.help_context)
        self.u16(len(self.imports))
        for name in self.imports:
            self.out += guid_bytes(STANDARD_TYPES[name])
        self.u16(len(lib.types))
        self.out += types.out
        return bytes(self.out)


def image(lib):
    """The image of `lib` as bytes."""
    body = _Writer(lib).body()
    return b"NTLB" + struct.pack("<HI", 1, len(body)) + body


def cpp_source(lib, generator):
    """A C++ source that places the image of `lib` in the module's ".typelib" section."""
    data = image(lib)
    lines = ["// Generated by %s from the module's own tables; do not edit." % generator,
             "// The type library %s %d.%d as the image the platform's LoadTypeLib reads from the"
             % (lib.name, lib.version[0], lib.version[1]),
             "// module file (section \".typelib\").",
             "extern const unsigned char kTypeLibraryImage[];",
             "// The section holds the image alone: no sanitizer red zone after it.",
             "#if defined(__clang__)",
             "__attribute__((no_sanitize(\"address\")))",
             "#endif",
             "__attribute__((section(\".typelib\"), used, aligned(1)))",
             "const unsigned char kTypeLibraryImage[%d] = {" % len(data)]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"
