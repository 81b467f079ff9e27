// The module's own code-page tables (0 Windows-1250, 1 ISO-8859-2, 2 CP852), which make its text
// conversions independent of the code pages installed on the machine.
#pragma once

#include <array>

#include "platform/win_types.h"

namespace vardec {

// OwnCodePageTable: the 256 code points of own table `table`, or null for a number above 2.
const std::array<char16_t, 256>* OwnCodePageTable(int table);

}  // namespace vardec

// BytesToUnicode: each byte becomes the code point of own table `table`. With `out` null,
// stores `length` in *out_length; otherwise *out_length is the capacity of `out` on entry and
// the number of code units written on return. False for a table above 2 or too small a buffer.
bool BytesToUnicode(int table, const BYTE* bytes, DWORD length, WCHAR* out, DWORD* out_length);

// UnicodeToBytes: each UTF-16 code unit of `text` (`byte_length` bytes) becomes its byte in own
// table `table`; a code unit the table lacks becomes 0. With `out` null, stores half the byte
// length; otherwise *out_length is the capacity on entry and the bytes written on return. False
// for a table above 2 or too small a buffer.
bool UnicodeToBytes(int table, const WCHAR* text, DWORD byte_length, BYTE* out,
                    DWORD* out_length);
