// LoadStringA over a compiled-in StringTable: LoadStringW's buffer rules, in the ANSI code page.
#pragma once

#include "platform/sys/string_table.h"
#include "platform/win_types.h"

// LoadStringA: resource `uID` of `table` in the ANSI code page (1250) in `lpBuffer` (capacity
// `cchBufferMax` bytes, NUL included); characters the code page lacks become "?". Returns the
// bytes written without the NUL; 0 with an empty buffer and ERROR_RESOURCE_NAME_NOT_FOUND when
// the resource does not exist, 0 with ERROR_INVALID_PARAMETER for a null buffer or a capacity
// below 1.
int LoadStringA(const platform::StringTable& table, UINT uID, char* lpBuffer, int cchBufferMax);
