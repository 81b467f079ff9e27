#!/usr/bin/env python3
"""sign_detached: signs a file with a detached signature through the crypto module's exported
functions, from Python with ctypes, then verifies the signature against the file. Unattended:
the confirmation dialog is switched off, and the one certificate with a key in "MY" signs.

  NODRIM_LIBDIR=<prefix>/lib/nodrim python3 sign_detached.py <file> <signature file>

NODRIM_LIBDIR is the folder of libVardec.so (pkg-config --variable=moduledir nodrim); without
it, /usr/local/lib/nodrim. Exit status: 0 signed and verified, 1 a call failed, 2 usage.
"""
import ctypes
import os
import sys

BSTR = ctypes.c_void_p  # UTF-16 text after a 4-byte length; freed with SysFreeString

libdir = os.environ.get("NODRIM_LIBDIR", "/usr/local/lib/nodrim")
platform = ctypes.CDLL(os.path.join(libdir, "libnodrim_platform.so"))
vardec = ctypes.CDLL(os.path.join(libdir, "libVardec.so"))

platform.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
platform.SysAllocStringByteLen.restype = BSTR
platform.SysStringByteLen.argtypes = [BSTR]
platform.SysStringByteLen.restype = ctypes.c_uint32
platform.SysFreeString.argtypes = [BSTR]
platform.SysFreeString.restype = None

vardec.SetCfgWarningDlgW.argtypes = [ctypes.c_int32]
vardec.SignFileToFileDetachedW.argtypes = [BSTR, BSTR, ctypes.c_int32]
vardec.VerifyFileFromFileDetachedW.argtypes = [BSTR, BSTR]
vardec.GetLastErrorStrW.argtypes = [ctypes.POINTER(BSTR)]


def new_bstr(text):
    data = text.encode("utf-16-le")
    return BSTR(platform.SysAllocStringByteLen(data, len(data)))


def take_text(bstr):
    """The text of a BSTR the module handed out; frees it."""
    if not bstr.value:
        return ""
    text = ctypes.string_at(bstr.value, platform.SysStringByteLen(bstr)).decode("utf-16-le")
    platform.SysFreeString(bstr)
    return text


def report(what, result):
    line = "%s: %d" % (what, result)
    if result != 0:
        # GetLastErrorStrW returns the number whose text it delivers (the failure's), not 0.
        text = BSTR()
        vardec.GetLastErrorStrW(ctypes.byref(text))
        if text.value:
            line += " (%s)" % take_text(text)
    print(line, flush=True)
    return result == 0


def main(argv):
    if len(argv) != 3:
        print("usage: sign_detached.py <file> <signature file>", file=sys.stderr)
        return 2
    file, signature = new_bstr(argv[1]), new_bstr(argv[2])
    try:
        ok = (report("warning dialog off", vardec.SetCfgWarningDlgW(0))  # no confirmation dialog
              # 1: the signing certificate goes into the signature.
              and report("signed", vardec.SignFileToFileDetachedW(file, signature, 1))
              and report("verified", vardec.VerifyFileFromFileDetachedW(signature, file)))
    finally:
        platform.SysFreeString(file)
        platform.SysFreeString(signature)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
