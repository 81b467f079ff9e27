// The dropped-file list (CF_HDROP): a DROPFILES header in global memory followed by the names,
// each zero-terminated, the list ended by one more zero; names are UTF-16 when fWide is set,
// else Windows-1250.
#pragma once

#include <string>
#include <vector>

#include "platform/com/global_memory.h"

// HDROP: the global memory block of a drop list.
using HDROP = HGLOBAL;

struct POINT {
  LONG x;
  LONG y;
};

// DROPFILES: pFiles is the byte offset of the first name from the start of the block.
struct DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};

extern "C" {

// DragQueryFileW: with iFile 0xFFFFFFFF the number of names; else name iFile: with a null
// buffer its length in characters, otherwise as much of it as fits in cch - 1 characters,
// zero-terminated, and the characters copied. 0 for a name that is not there (or cch 0).
UINT DragQueryFileW(HDROP hDrop, UINT iFile, WCHAR* lpszFile, UINT cch);

}  // extern "C"

namespace platform::com {

// MakeDropList: a new drop list of `names` (UTF-16) as the shell builds it for a selection; the
// caller owns the block (GlobalFree, or ReleaseStgMedium once handed over). Null when memory
// runs out.
HDROP MakeDropList(const std::vector<std::u16string>& names);

}  // namespace platform::com
