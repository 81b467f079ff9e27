/* What the one-operation clients of the benchmarks share: ASCII texts as BSTRs and the module's
   exported functions looked up by name, each failure ending the process with its own status
   (101 the module did not load, 102 no memory, 103 a function is missing). */
#ifndef NODRIM_BENCH_ONCE_CLIENT_H
#define NODRIM_BENCH_ONCE_CLIENT_H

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

/* OpenModule: the module at `path`, loaded as an outside program loads it. */
static void* OpenModule(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    exit(101);
  }
  return module;
}

static void* Need(void* module, const char* name) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(103);
  }
  return symbol;
}

#endif
