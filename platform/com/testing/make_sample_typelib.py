#!/usr/bin/env python3
"""Writes the sample type library of the platform's type-library tests (an enumeration and the
interface ISample of typelib_test.cpp) as a C++ source carrying its image.

usage: make_sample_typelib.py <platform/com> <output .cpp>
"""
import sys

sys.path.insert(0, sys.argv[1])
import typelib_image as tlb  # noqa: E402

IN, OUT, RETVAL = tlb.PARAMFLAG_FIN, tlb.PARAMFLAG_FOUT, tlb.PARAMFLAG_FOUT | tlb.PARAMFLAG_FRETVAL
lib = tlb.Library("SampleLib", "{0D6B1C52-7A35-4E8B-9C1F-2B3A4D5E6F70}", (1, 3), 0x409,
                  "Sample library", "sample.chm")
lib.types.append(tlb.Type(tlb.TKIND_ENUM, "SampleMode", "{0D6B1C53-7A35-4E8B-9C1F-2B3A4D5E6F70}",
                          "Modes", vars=[tlb.Var("smFirst", 0x40000000, "I4", 1, "first"),
                                         tlb.Var("smSecond", 0x40000001, "I4", -2)]))
funcs = [
    tlb.Func("Echo", 1, tlb.INVOKE_FUNC, 3,
             [("text", "BSTR", IN), ("count", "I2", IN),
              ("mode", ("USERDEFINED", "SampleMode"), IN), ("result", ("PTR", "BSTR"), RETVAL)],
             "Echoes", 11),
    tlb.Func("Number", 2, tlb.INVOKE_PROPERTYGET, 4, [("value", ("PTR", "I4"), RETVAL)]),
    tlb.Func("Number", 2, tlb.INVOKE_PROPERTYPUT, 5, [("value", "I4", IN)]),
    tlb.Func("Swap", 3, tlb.INVOKE_FUNC, 6,
             [("text", ("PTR", "BSTR"), IN | OUT), ("counter", ("PTR", "INT"), IN | OUT)]),
    tlb.Func("Fail", 4, tlb.INVOKE_FUNC, 7, []),
    tlb.Func("Bytes", 5, tlb.INVOKE_FUNC, 8,
             [("data", ("SAFEARRAY", "UI1"), IN), ("big", "UI8", IN), ("length", ("PTR", "INT"), RETVAL)]),
]
lib.types.append(tlb.Type(tlb.TKIND_INTERFACE, "ISample", "{0D6B1C54-7A35-4E8B-9C1F-2B3A4D5E6F70}",
                          flags=tlb.TYPEFLAG_FOLEAUTOMATION, impls=[("IUnknown", 0)], funcs=funcs,
                          vft_entries=9, size=8, alignment=8))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write(tlb.cpp_source(lib, "platform/com/testing/make_sample_typelib.py"))
