// Compiled-in string resources: tables of {id, UTF-8 text} sorted by id, looked up by number.
// Tables are constant-initialised arrays, so they can be read during static initialisation.
#pragma once

#include <cstddef>
#include <span>

#include "platform/win_types.h"

namespace platform {

// StringResource: one text of a table, stored as UTF-8.
struct StringResource {
  UINT id;
  const char* text;
};

namespace string_table_internal {

// Called only when a table is malformed: not a constant expression, so a malformed table
// declared constinit/constexpr fails to compile; at run time it aborts.
[[noreturn]] void MalformedStringTable();

// IsValidUtf8: whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
constexpr bool IsValidUtf8(const char* s) {
  auto at = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = 0;
  while (at(i) != 0) {
    unsigned char lead = at(i);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if ((at(i) & 0xC0) != 0x80) return false;  // also stops at the terminating NUL
      cp = (cp << 6) | (at(i) & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
  }
  return true;
}

// IsWellFormed: ids strictly ascending and every text present and valid UTF-8.
constexpr bool IsWellFormed(std::span<const StringResource> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text == nullptr || !IsValidUtf8(entries[i].text)) return false;
    if (i > 0 && entries[i - 1].id >= entries[i].id) return false;
  }
  return true;
}

}  // namespace string_table_internal

// StringTable: a view over a sorted array of resources with lookup by id. Construct it as
// `constexpr` (or `constinit`) so an unsorted table or a bad text is a compile error.
class StringTable {
 public:
  constexpr explicit StringTable(std::span<const StringResource> entries) : entries_(entries) {
    if (!string_table_internal::IsWellFormed(entries)) {
      string_table_internal::MalformedStringTable();
    }
  }

  // Find: the UTF-8 text of resource `id`, or nullptr when the table has none.
  constexpr const char* Find(UINT id) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
      std::size_t mid = low + (high - low) / 2;
      if (entries_[mid].id < id) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low < entries_.size() && entries_[low].id == id ? entries_[low].text : nullptr;
  }

  constexpr std::span<const StringResource> entries() const { return entries_; }

 private:
  std::span<const StringResource> entries_;
};

}  // namespace platform
