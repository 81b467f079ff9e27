#!/usr/bin/env python3
"""sign_detached: signs a file with a detached signature through the crypto module's exported
functions, from Python with ctypes, then verifies the signature against the file. Unattended:
the confirmation dialog is switched off, and the one certificate with a key in "MY" signs. The
signature is what stock openssl reads (SHA-256, a DER file), as examples/c/sign_detached.c
writes it.

  NODRIM_LIBDIR=<prefix>/lib/nodrim python3 sign_detached.py <file> <signature file>

NODRIM_LIBDIR is the folder of libVardec.so (pkg-config --variable=moduledir nodrim); without
it, /opt/nodrim/lib/nodrim, where the README installs the system. A failure prints the module's
text and, when it gives one, the reason (GetLastErrorInfoStrW). Exit status: 0 signed and
verified, 1 a call failed or the modules could not be loaded (the folder tried is named), 2
usage.
"""
import ctypes
import os
import sys

BSTR = ctypes.c_void_p  # UTF-16 text after a 4-byte length; freed with SysFreeString

# The values of vardec.h's enumerations used here.
VD_HIDE_WARNING_DLG = 0
VD_HASH_ALG_SHA256 = 6
VD_ADD_CERT_SIGNATURE = 1
VD_FILE_DER, VD_OVERWRITE = 1, 4


def load_module(libdir, name):
    """The module `name` from `libdir`; a failure says which folder was used and what to set."""
    try:
        return ctypes.CDLL(os.path.join(libdir, name))
    except OSError as error:
        origin = ("NODRIM_LIBDIR" if "NODRIM_LIBDIR" in os.environ
                  else "the default folder, NODRIM_LIBDIR being unset")
        sys.exit("sign_detached.py: cannot load %s from %s (%s): %s\n"
                 "  set NODRIM_LIBDIR to the folder that holds libVardec.so "
                 "(pkg-config --variable=moduledir nodrim)" % (name, libdir, origin, error))


libdir = os.environ.get("NODRIM_LIBDIR", "/opt/nodrim/lib/nodrim")
platform = load_module(libdir, "libnodrim_platform.so")
vardec = load_module(libdir, "libVardec.so")

platform.SysAllocStringLen.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
platform.SysAllocStringLen.restype = BSTR
platform.SysStringLen.argtypes = [BSTR]
platform.SysStringLen.restype = ctypes.c_uint32
platform.SysFreeString.argtypes = [BSTR]
platform.SysFreeString.restype = None

vardec.SetCfgWarningDlgW.argtypes = [ctypes.c_int32]
vardec.SetCfgSignatureHashAlgorithmNumberW.argtypes = [ctypes.c_int16]
vardec.SetCfgSigningCertificateHashAlgorithmNumberW.argtypes = [ctypes.c_int16]
vardec.SetCfgToFileW.argtypes = [ctypes.c_int16]
vardec.SignFileToFileDetachedW.argtypes = [BSTR, BSTR, ctypes.c_int32]
vardec.VerifyFileFromFileDetachedW.argtypes = [BSTR, BSTR]
vardec.GetLastErrorStrW.argtypes = [ctypes.POINTER(BSTR)]
vardec.GetLastErrorInfoStrW.argtypes = [ctypes.POINTER(BSTR)]


def new_bstr(text):
    """A BSTR of `text`, for an argument; free it with platform.SysFreeString."""
    data = text.encode("utf-16-le")
    return BSTR(platform.SysAllocStringLen(data, len(data) // 2))


def take_text(bstr):
    """The text of a BSTR the module handed out (a BSTR filled by the call); frees it."""
    if not bstr.value:
        return ""
    text = ctypes.string_at(bstr.value, 2 * platform.SysStringLen(bstr)).decode("utf-16-le")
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
        # Why it failed, when the module says more: GetLastErrorInfoStrW returns the information
        # number (GetLastErrorInfoNumberW), 0 when there is nothing more.
        reason = BSTR()
        if vardec.GetLastErrorInfoStrW(ctypes.byref(reason)) != 0 and reason.value:
            line += "\n  why: " + take_text(reason)
        elif reason.value:
            take_text(reason)
    print(line, flush=True)
    return result == 0


def main(argv):
    if len(argv) != 3:
        print("usage: sign_detached.py <file> <signature file>", file=sys.stderr)
        return 2
    file, signature = new_bstr(argv[1]), new_bstr(argv[2])
    try:
        ok = (report("warning dialog off", vardec.SetCfgWarningDlgW(VD_HIDE_WARNING_DLG))
              and report("signature hash",
                         vardec.SetCfgSignatureHashAlgorithmNumberW(VD_HASH_ALG_SHA256))
              and report("certificate hash",
                         vardec.SetCfgSigningCertificateHashAlgorithmNumberW(VD_HASH_ALG_SHA256))
              and report("files", vardec.SetCfgToFileW(VD_FILE_DER | VD_OVERWRITE))
              and report("signed",
                         vardec.SignFileToFileDetachedW(file, signature, VD_ADD_CERT_SIGNATURE))
              and report("verified", vardec.VerifyFileFromFileDetachedW(signature, file)))
    finally:
        platform.SysFreeString(file)
        platform.SysFreeString(signature)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
