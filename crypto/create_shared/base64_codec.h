// The module's Base64 text: the RFC 4648 alphabet in lines of 72 characters, each line (the last
// one too) ending in CR LF, followed by a terminating zero; and its tolerant reader, which also
// takes text in "-----BEGIN ...-----" armour and skips whatever is not Base64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

// Base64EncodedSize: the length of the text of `count` bytes: 4 characters per started group of
// three, plus `break_width` per line of `line_length` characters when `line_length` is above 3,
// plus 1 for the terminating zero. Computed in 64 bits so that no count can wrap it.
std::uint64_t Base64EncodedSize(std::uint64_t count, DWORD line_length, DWORD break_width);

// Base64Encode: writes the module's text of `length` bytes at `data` and its terminating zero
// into `buffer` and returns `buffer`. *text_length is the capacity of `buffer` on entry and the
// needed length (zero counted) on return; with no buffer, or one too small, nothing is written
// and the result is null. A text longer than a 32-bit length can hold gives null and a needed
// length of 0.
char* Base64Encode(const BYTE* data, DWORD length, char* buffer, DWORD* text_length);

// Base64Decode: decodes `length` characters of `text` (negative: up to its terminating zero): the
// first armour block when the text starts with one, else the whole text; characters outside the
// alphabet are skipped, decoding ends after a padded group and an incomplete last group is
// dropped. *byte_length is the capacity of `buffer` on entry and the full decoded count on
// return; the result is `buffer` when it was given and large enough, else null. A malformed
// armour line, a group with "=" in its first or second place, or no text gives null and a
// count of 0. The text is only read.
BYTE* Base64Decode(const char* text, std::int64_t length, BYTE* buffer, DWORD* byte_length);

// Base64TextHoldsMore: whether `length` characters of `text`, of which Base64Decode reads
// `count` bytes, hold Base64 beyond the characters of those bytes: more of it in the body, or,
// for text in armour, any after its closing line (a second block). A text whose armour line is
// malformed holds nothing more. The text is only read.
bool Base64TextHoldsMore(const char* text, std::size_t length, std::uint64_t count);
