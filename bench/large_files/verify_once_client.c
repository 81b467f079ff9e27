/* One detached verification through the crypto module's exported functions, as a program that
   knows only the module's published face does it: load the module, read signatures as DER,
   verify a DER signature file against one data file, exit. Exit status 0 on success, else the
   message number (at most 255) or 100 + a setup failure.

   usage: verify_once_client <module> <signature file> <data file> */
#include "once_client.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <module> <signature file> <data file>\n", argv[0]);
    return 100;
  }
  void* module = OpenModule(argv[1]);
  int32_t (*set_short)(int16_t);
  /* The signature file is DER. */
  *(void**)&set_short = Need(module, "SetCfgToFileW");
  if (set_short(1) != 0) return 104;
  int32_t (*verify)(BSTR, BSTR);
  *(void**)&verify = Need(module, "VerifyFileFromFileDetachedW");
  BSTR signature = FromAscii(argv[2]);
  BSTR data = FromAscii(argv[3]);
  const int32_t result = verify(signature, data);
  FreeBstr(signature);
  FreeBstr(data);
  if (result != 0) fprintf(stderr, "verification failed: %d\n", (int)result);
  return result == 0 ? 0 : (result > 0 && result < 100 ? result : 99);
}
