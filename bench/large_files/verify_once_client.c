/* One detached verification through the crypto module's exported functions, as a program that
   knows only the module's published face does it: load the module, read signatures as DER,
   verify a DER signature file against one data file, exit. Exit status 0 on success, else the
   message number (at most 255) or 100 + a setup failure.

   usage: verify_once_client <module> <signature file> <data file> */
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
    fprintf(stderr, "usage: %s <module> <signature file> <data file>\n", argv[0]);
    return 100;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 101;
  }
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
