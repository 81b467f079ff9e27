// Conversions through the module's own code-page tables; the tables are the platform's
// single-byte tables (one source for every user).
#include "crypto/engine/own_code_pages.h"

#include <algorithm>
#include <utility>

#include "platform/text/single_byte_tables.h"

namespace vardec {

const std::array<char16_t, 256>* OwnCodePageTable(int table) {
  // Windows-1250 keeps its five undefined bytes as the code points of the same value.
  static constexpr UINT kCodePages[] = {1250, 28592, 852};
  if (table < 0 || table > 2) return nullptr;
  return platform::text::SingleByteTable(kCodePages[table]);
}

}  // namespace vardec

bool BytesToUnicode(int table, const BYTE* bytes, DWORD length, WCHAR* out, DWORD* out_length) {
  const auto* map = vardec::OwnCodePageTable(table);
  if (map == nullptr || out_length == nullptr) return false;
  if (out == nullptr) {
    *out_length = length;
    return true;
  }
  if (*out_length < length) return false;
  for (DWORD i = 0; i < length; ++i) out[i] = (*map)[bytes[i]];
  *out_length = length;
  return true;
}

bool UnicodeToBytes(int table, const WCHAR* text, DWORD byte_length, BYTE* out,
                    DWORD* out_length) {
  const auto* map = vardec::OwnCodePageTable(table);
  if (map == nullptr || out_length == nullptr) return false;
  const DWORD count = byte_length / 2;
  if (out == nullptr) {
    *out_length = count;
    return true;
  }
  if (*out_length < count) return false;
  // The reverse mapping, code point to byte, sorted for lookup.
  std::array<std::pair<char16_t, BYTE>, 256> reverse;
  for (int b = 0; b < 256; ++b) reverse[b] = {(*map)[b], static_cast<BYTE>(b)};
  std::sort(reverse.begin(), reverse.end());
  // Pages that keep ASCII as it is (all of ours) convert it without a search: most text is ASCII.
  bool ascii_kept = true;
  for (int b = 0; b < 0x80; ++b) ascii_kept = ascii_kept && (*map)[b] == b;
  for (DWORD i = 0; i < count; ++i) {
    const char16_t ch = text[i];
    if (ch < 0x80 && ascii_kept) {
      out[i] = static_cast<BYTE>(ch);
      continue;
    }
    auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char16_t, BYTE>{ch, 0});
    out[i] = (it != reverse.end() && it->first == ch) ? it->second : 0;
  }
  *out_length = count;
  return true;
}
