/* One detached signature through the crypto module's exported functions, as a program that
   knows only the module's published face does it: load the module, set the options, sign one
   file to a DER file, exit. Exit status 0 on success, else the message number (at most 255)
   or 100 + a setup failure.

   usage: sign_once_client <module> <input file> <output file> */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint16_t wchar16;
typedef wchar16* BSTR;

/* A BSTR of ASCII text: UTF-16 after a 4-byte byte length, NUL-terminated, in one malloc
   block. */
static BSTR FromAscii(const char* text) {
  const uint32_t n = (uint32_t)strlen(text);
  char* block = malloc(4 + n * 2 + 2);
  if (block == NULL) exit(102);
  const uint32_t bytes = n * 2;
  memcpy(block, &bytes, 4);
  wchar16* chars = (wchar16*)(block + 4);
  for (uint32_t i = 0; i < n; ++i) chars[i] = (wchar16)(unsigned char)text[i];
  chars[n] = 0;
  return chars;
}

static void FreeBstr(BSTR b) { free((char*)b - 4); }

static void* Need(void* module, const char* name) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(103);
  }
  return symbol;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <module> <input file> <output file>\n", argv[0]);
    return 100;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 101;
  }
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
