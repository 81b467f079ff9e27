/* One detached signature through the crypto module's exported functions, as a program that
   knows only the module's published face does it: load the module, set the options, sign one
   file to a DER file, exit. Exit status 0 on success, else the message number (at most 255)
   or 100 + a setup failure.

   usage: sign_once_client <module> <input file> <output file> */
#include "once_client.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <module> <input file> <output file>\n", argv[0]);
    return 100;
  }
  void* module = OpenModule(argv[1]);
  int32_t (*set_short)(int16_t);
  int32_t (*set_long)(int32_t);
  /* No dialogs; DER files replaced; SHA-256 for the signature and the certificate hash, as the
     tool's default. */
  *(void**)&set_long = Need(module, "SetCfgWarningDlgW");
  if (set_long(0) != 0) return 104;
  *(void**)&set_short = Need(module, "SetCfgToFileW");
  if (set_short(1 | 4) != 0) return 104;
  *(void**)&set_short = Need(module, "SetCfgSignatureHashAlgorithmNumberW");
  if (set_short(6) != 0) return 104;
  *(void**)&set_short = Need(module, "SetCfgSigningCertificateHashAlgorithmNumberW");
  if (set_short(6) != 0) return 104;
  int32_t (*sign)(BSTR, BSTR, int32_t);
  *(void**)&sign = Need(module, "SignFileToFileDetachedW");
  BSTR in = FromAscii(argv[2]);
  BSTR out = FromAscii(argv[3]);
  const int32_t result = sign(in, out, 1);
  FreeBstr(in);
  FreeBstr(out);
  if (result != 0) fprintf(stderr, "signing failed: %d\n", (int)result);
  return result == 0 ? 0 : (result > 0 && result < 100 ? result : 99);
}
