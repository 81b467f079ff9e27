// LoadStringW over a compiled-in StringTable, with Windows' buffer rules: the text is cut to fit
// and always NUL-terminated, the result is the number of units written. LoadStringA, which
// converts to the ANSI code page, lives with the code pages (platform/text/load_string_ansi.h).
#pragma once

#include "platform/sys/string_table.h"
#include "platform/win_types.h"

// LoadStringW: resource `uID` of `table` as UTF-16 in `lpBuffer` (capacity `cchBufferMax`
// characters, NUL included). Returns the characters written without the NUL; 0 with an empty
// buffer and ERROR_RESOURCE_NAME_NOT_FOUND when the resource does not exist, 0 with
// ERROR_INVALID_PARAMETER for a null buffer or a capacity below 1.
int LoadStringW(const platform::StringTable& table, UINT uID, WCHAR* lpBuffer, int cchBufferMax);
