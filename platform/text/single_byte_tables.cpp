// Lookups over the generated single-byte tables: the forward tables as they are, and reverse
// tables sorted at compile time, so both are constant-initialised.
#include "platform/text/single_byte_tables.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/code_page.h"
#include "platform/text/codecs.h"
#include "platform/text/single_byte_tables_data.h"

namespace platform::text {
namespace {

struct ReverseEntry {
  char16_t code;
  std::uint8_t byte;
};
using ReverseTable = std::array<ReverseEntry, 256>;

// Each byte is listed with its code point and the list is sorted by code point, so a lookup can
// binary-search; because std::sort is constexpr here, the tables are built at compile time and
// need no start-up code.
constexpr ReverseTable MakeReverse(const std::array<char16_t, 256>& forward) {
  ReverseTable reverse{};
  for (int b = 0; b < 256; ++b) reverse[b] = {forward[b], static_cast<std::uint8_t>(b)};
  std::sort(reverse.begin(), reverse.end(),
            [](const ReverseEntry& a, const ReverseEntry& b) { return a.code < b.code; });
  return reverse;
}

// After sorting, equal code points sit side by side, so one pass over neighbours finds any
// duplicate; a duplicate would let one character map to two bytes.
constexpr bool AllDistinct(const ReverseTable& reverse) {
  for (size_t i = 1; i < reverse.size(); ++i) {
    if (reverse[i - 1].code == reverse[i].code) return false;
  }
  return true;
}

constexpr ReverseTable kReverse1250 = MakeReverse(data::kCp1250);
constexpr ReverseTable kReverse852 = MakeReverse(data::kCp852);
constexpr ReverseTable kReverse28592 = MakeReverse(data::kCp28592);
constexpr ReverseTable kReverse10029 = MakeReverse(data::kCp10029);
// A reverse lookup is only well defined when no code point occurs twice in a page.
static_assert(AllDistinct(kReverse1250) && AllDistinct(kReverse852) &&
              AllDistinct(kReverse28592) && AllDistinct(kReverse10029));

// Bytes 0x00 to 0x7F must decode to themselves, which lets SingleByteFromUnicode return an ASCII
// character as its own byte.
constexpr bool AsciiUnchanged(const std::array<char16_t, 256>& forward) {
  for (int b = 0; b < 0x80; ++b) {
    if (forward[b] != b) return false;
  }
  return true;
}
// SingleByteFromUnicode answers ASCII without a search.
static_assert(AsciiUnchanged(data::kCp1250) && AsciiUnchanged(data::kCp852) &&
              AsciiUnchanged(data::kCp28592) && AsciiUnchanged(data::kCp10029));

// Demands strictly increasing (base, mark) pairs, the order the lower_bound in
// SingleByteComposition relies on; ">=" on the mark also rejects a pair listed twice.
constexpr bool CompositionsSorted() {
  for (size_t i = 1; i < data::kCompositions.size(); ++i) {
    const auto& a = data::kCompositions[i - 1];
    const auto& b = data::kCompositions[i];
    if (a.base > b.base || (a.base == b.base && a.mark >= b.mark)) return false;
  }
  return true;
}
static_assert(CompositionsSorted());

struct Page {
  const std::array<char16_t, 256>* forward;
  const ReverseTable* reverse;
};

// The page number goes through ResolveCodePage first; the tests show CP_ACP, CP_OEMCP and CP_MACCP
// reaching the 1250, 852 and 10029 tables, and any other page gets two null pointers.
Page FindPage(UINT code_page) {
  switch (ResolveCodePage(code_page)) {
    case 1250:
      return {&data::kCp1250, &kReverse1250};
    case 852:
      return {&data::kCp852, &kReverse852};
    case 28592:
      return {&data::kCp28592, &kReverse28592};
    case 10029:
      return {&data::kCp10029, &kReverse10029};
    default:
      return {nullptr, nullptr};
  }
}

}  // namespace

const std::array<char16_t, 256>* SingleByteTable(UINT code_page) {
  return FindPage(code_page).forward;
}

int SingleByteFromUnicode(UINT code_page, char16_t ch) {
  const Page page = FindPage(code_page);
  // An unknown page is rejected before the ASCII shortcut, so even 'a' on page 1252 gives -1.
  if (page.reverse == nullptr) return -1;
  // All four pages keep ASCII as it is.
  if (ch < 0x80) return ch;
  // lower_bound finds the first entry whose code is not below `ch`; if that is the end or a
  // different code, the page has no byte for `ch`.
  const auto it = std::lower_bound(
      page.reverse->begin(), page.reverse->end(), ch,
      [](const ReverseEntry& entry, char16_t code) { return entry.code < code; });
  if (it == page.reverse->end() || it->code != ch) return -1;
  return it->byte;
}

// 0 means "no composition"; the comparator orders by base and then by mark, matching the order
// that CompositionsSorted checks.
char16_t SingleByteComposition(char16_t base, char16_t mark) {
  const auto& table = data::kCompositions;
  const auto it = std::lower_bound(
      table.begin(), table.end(), std::pair{base, mark},
      [](const data::Composition& entry, const std::pair<char16_t, char16_t>& key) {
        return entry.base < key.first || (entry.base == key.first && entry.mark < key.second);
      });
  if (it == table.end() || it->base != base || it->mark != mark) return 0;
  return it->composed;
}

// These are the BMP's combining-mark blocks (Combining Diacritical Marks, its Extended and
// Supplement blocks, marks for symbols, half marks); any other unit, surrogates included, counts
// as a base.
bool IsNonSpacingMark(char16_t ch) {
  return (ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x1AB0 && ch <= 0x1AFF) ||
         (ch >= 0x1DC0 && ch <= 0x1DFF) || (ch >= 0x20D0 && ch <= 0x20FF) ||
         (ch >= 0xFE20 && ch <= 0xFE2F);
}

}  // namespace platform::text
