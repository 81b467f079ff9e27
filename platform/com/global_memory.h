// Global memory handles as the shell's data transfer hands them over: a block reached by its
// handle, locked to read or write it. Blocks never move here, so a lock is a plain pointer.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

extern "C" {

// GlobalAlloc: a new block of `bytes` bytes, zeroed; null when memory runs out. The caller frees
// it with GlobalFree.
HGLOBAL GlobalAlloc(UINT uFlags, std::size_t dwBytes);
// GlobalLock: the block's bytes (null for a null handle); each lock is matched by GlobalUnlock.
void* GlobalLock(HGLOBAL hMem);
// GlobalUnlock: TRUE while locks remain, FALSE when the last one went (or none was held).
BOOL GlobalUnlock(HGLOBAL hMem);
// GlobalSize: the block's size in bytes, 0 for a null handle.
std::size_t GlobalSize(HGLOBAL hMem);
// GlobalFree: frees the block (null is nothing to free); returns null.
HGLOBAL GlobalFree(HGLOBAL hMem);

}  // extern "C"
