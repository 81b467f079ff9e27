// The byte <-> UTF-16 tables of the single-byte code pages (1250, 852, 28592, 10029), constant
// data usable during static start-up, for the platform's conversions and the modules' own ones.
#pragma once

#include <array>
#include <span>

#include "platform/win_types.h"

namespace platform::text {

// SingleByteTable: the 256 UTF-16 code points of `code_page` (1250, 852, 28592, 10029, or CP_ACP,
// CP_OEMCP, CP_MACCP), indexed by byte value; nullptr for any other page. Static storage.
const std::array<char16_t, 256>* SingleByteTable(UINT code_page);

// SingleByteFromUnicode: the byte that `code_page` gives `ch`, or -1 when the page lacks the
// character or is not a single-byte page of SingleByteTable.
int SingleByteFromUnicode(UINT code_page, char16_t ch);

}  // namespace platform::text
