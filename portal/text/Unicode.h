// Conversions between the library's wide strings and 8-bit text in a code page (852, 28592 or
// 1250), with the system's conversion rules.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace tarvelo {

// WideToCodePage: `text` up to its first NUL in `codePage`; composed forms are preferred, a
// character the code page lacks becomes the page's default character. Empty text, or a
// conversion the system refuses, gives an empty result.
std::string WideToCodePage(std::u16string_view text, UINT codePage);

// CodePageToWide: `bytes` up to the first byte 0 read in `codePage` as precomposed characters.
// Empty input, or a conversion the system refuses, gives an empty result.
std::u16string CodePageToWide(std::string_view bytes, UINT codePage);

// SingleByteToWide: `bytes` of a single-byte code page (852, 28592, 1250: one character per
// byte) decoded into `out`, which has room for bytes.size() characters. Converted in bounded
// pieces, so a long text needs no temporary of its own size. False when the system refuses the
// conversion (the contents of `out` are then unspecified).
bool SingleByteToWide(std::string_view bytes, UINT codePage, char16_t* out);
// SingleByteToWide: the same into a new string; empty when the system refuses the conversion.
std::u16string SingleByteToWide(std::string_view bytes, UINT codePage);

}  // namespace tarvelo
