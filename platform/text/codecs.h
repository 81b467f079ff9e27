// The codecs beneath the code-page calls: single-byte pages, UTF-8 and UTF-7 (RFC 2152), between
// bytes and UTF-16. Each appends to its output and reports how much it had to replace.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform::text {

// ResolveCodePage: CP_ACP, CP_OEMCP and CP_MACCP as the numbers they stand for (1250, 852,
// 10029); any other value as it is.
UINT ResolveCodePage(UINT code_page);

// DecodeSingleByte: appends the code point of every byte of `in` from `table` to `out`.
void DecodeSingleByte(const std::array<char16_t, 256>& table, std::string_view in,
                      std::u16string& out);
// DecodeSingleByte: the same written to `out`, which has room for in.size() characters.
void DecodeSingleByte(const std::array<char16_t, 256>& table, std::string_view in,
                      char16_t* out);

// SingleByteComposition: the precomposed character that `base` followed by the combining `mark`
// forms, when it is a character of one of the single-byte pages; 0 otherwise.
char16_t SingleByteComposition(char16_t base, char16_t mark);

// IsNonSpacingMark: true for the combining marks (the combining diacritical mark blocks).
bool IsNonSpacingMark(char16_t ch);

// How EncodeSingleByte treats combining marks and what it writes for a missing character.
struct SingleByteEncodeOptions {
  // Compose a base character and the combining mark after it when the page has the result.
  bool composite_check = false;
  // With composite_check, a pair that does not compose becomes one default character...
  bool default_for_composite = false;
  // ...or else its mark (and any mark without a base) is dropped; with neither, the two are
  // converted one by one.
  bool discard_nonspacing = false;
  char default_char = '?';
};

// EncodeSingleByte: appends the bytes of `in` in the single-byte `code_page` to `out`, each
// UTF-16 unit the page lacks becoming `options.default_char` (no best-fit substitutes). Returns
// the number of default characters written.
size_t EncodeSingleByte(UINT code_page, std::u16string_view in,
                        const SingleByteEncodeOptions& options, std::string& out);

// DecodeUtf8: appends the UTF-16 form of `in` to `out`; every maximal ill-formed subsequence
// (overlong forms, encoded surrogates, values above U+10FFFF, truncations) becomes one U+FFFD.
// Returns the number of replacements made.
size_t DecodeUtf8(std::string_view in, std::u16string& out);

// EncodeUtf8: appends the UTF-8 form of `in` to `out`; a lone surrogate becomes U+FFFD.
// Returns the number of lone surrogates replaced.
size_t EncodeUtf8(std::u16string_view in, std::string& out);

// DecodeUtf7: appends the UTF-16 code units that the UTF-7 text `in` carries to `out`. Ill-formed
// input (8-bit bytes, a shift that leaves stray bits, "+" before a character that is neither
// Base64 nor "-") is counted; 8-bit bytes become U+FFFD. Returns the number of such faults.
size_t DecodeUtf7(std::string_view in, std::u16string& out);

// EncodeUtf7: appends the UTF-7 form of `in` to `out`: RFC 2152 set D, space, tab, CR and LF
// directly, "+" as "+-", everything else in Base64 runs. Cannot fail.
void EncodeUtf7(std::u16string_view in, std::string& out);

}  // namespace platform::text
