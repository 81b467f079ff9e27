// CoCreateGuid from the kernel's random source, and the task allocator.
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/com/runtime.h"

HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  GUID g;
  std::memcpy(&g, bytes, sizeof(g));
  // Version 4 (random) in the top nibble of Data3, the RFC 4122 variant in Data4[0].
  g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
  *pguid = g;
  return S_OK;
}

void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

void* CoTaskMemRealloc(void* pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }

void CoTaskMemFree(void* pv) { std::free(pv); }
