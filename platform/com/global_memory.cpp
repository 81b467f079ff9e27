// Global memory blocks: a small header (size, lock count) followed by the bytes, in one
// allocation.
#include "platform/com/global_memory.h"

#include <cstdlib>

struct GlobalBlock {
  std::size_t size;
  LONG locks;
};

namespace {

// The bytes start after the header, aligned for any type.
constexpr std::size_t kHeader =
    (sizeof(GlobalBlock) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT, std::size_t dwBytes) {
  if (dwBytes > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  void* raw = std::calloc(1, kHeader + dwBytes);
  if (raw == nullptr) return nullptr;
  auto* block = static_cast<GlobalBlock*>(raw);
  block->size = dwBytes;
  block->locks = 0;
  return block;
}

void* GlobalLock(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  ++hMem->locks;
  return reinterpret_cast<unsigned char*>(hMem) + kHeader;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  if (hMem == nullptr || hMem->locks == 0) return FALSE;
  return --hMem->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL hMem) { return hMem == nullptr ? 0 : hMem->size; }

HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::free(hMem);
  return nullptr;
}

}  // extern "C"
