// IsBinaryData: whether bytes are text or binary data.
#pragma once

#include "platform/win_types.h"

// IsBinaryData: true when one of the `length` bytes is a control character other than TAB, LF
// and CR, or a zero byte stands anywhere but last; false for text and for no bytes at all.
bool IsBinaryData(const BYTE* bytes, DWORD length);
