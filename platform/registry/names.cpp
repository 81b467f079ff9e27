// Registry names: case folding (on UTF-8 directly, so lookups stay cheap), UTF-8 checks and
// key path splitting.
#include "platform/registry/names.h"

#include <cstdint>

#include "platform/win_error.h"

namespace platform::registry {
namespace {

// How the letters of a range pair upper and lower case.
enum class Pairing {
  kPlus32,     // lower = upper + 0x20 (ASCII, Latin-1)
  kEvenUpper,  // upper at even code points, its lower at the next one
  kOddUpper,   // upper at odd code points, its lower at the next one
};

struct FoldRange {
  char32_t first;
  char32_t last;
  Pairing pairing;
};

// The upper-case letters folded, with their pairing. U+00D7 (multiplication sign) lies between
// the Latin-1 capitals; U+0130/U+0131 (Turkish dotted and dotless i) have no simple pair.
constexpr FoldRange kFoldRanges[] = {
    {U'A', U'Z', Pairing::kPlus32},
    {0x00C0, 0x00D6, Pairing::kPlus32},
    {0x00D8, 0x00DE, Pairing::kPlus32},
    {0x0100, 0x012F, Pairing::kEvenUpper},
    {0x0132, 0x0137, Pairing::kEvenUpper},
    {0x0139, 0x0148, Pairing::kOddUpper},
    {0x014A, 0x0177, Pairing::kEvenUpper},
    {0x0179, 0x017E, Pairing::kOddUpper},
};
constexpr char32_t kCapitalYDiaeresis = 0x0178;  // pairs with U+00FF, outside every range
constexpr char32_t kSmallYDiaeresis = 0x00FF;

char32_t FoldCodePoint(char32_t c) {
  if (c == kCapitalYDiaeresis) return kSmallYDiaeresis;
  for (const FoldRange& r : kFoldRanges) {
    if (c < r.first || c > r.last) continue;
    switch (r.pairing) {
      case Pairing::kPlus32: return c + 0x20;
      case Pairing::kEvenUpper: return (c % 2 == 0) ? c + 1 : c;
      case Pairing::kOddUpper: return (c % 2 == 1) ? c + 1 : c;
    }
  }
  return c;
}

void AppendTwoByteUtf8(char32_t c, std::string& out) {
  out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : name[i]);
      continue;
    }
    // Every letter folded beyond ASCII is a two-byte sequence led by C3, C4 or C5.
    if (b >= 0xC3 && b <= 0xC5 && i + 1 < name.size()) {
      const auto t = static_cast<std::uint8_t>(name[i + 1]);
      if ((t & 0xC0) == 0x80) {
        const char32_t c = (char32_t{b & 0x1Fu} << 6) | (t & 0x3Fu);
        AppendTwoByteUtf8(FoldCodePoint(c), out);
        ++i;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Well-formed sequences: the count of continuation bytes and the range of the first one,
    // which rules out overlong forms, surrogates and values above U+10FFFF.
    int trail = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i <= static_cast<size_t>(trail)) return false;
    for (int k = 1; k <= trail; ++k) {
      const auto b = static_cast<std::uint8_t>(text[i + k]);
      if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return false;
    }
    i += trail + 1;
  }
  return true;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    units += (b >= 0xF0) ? 2 : 1;       // four-byte sequences need a surrogate pair
  }
  return units;
}

LONG SplitKeyPath(std::string_view path, std::vector<std::string>* levels) {
  levels->clear();
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    std::string_view level = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (level.empty()) return ERROR_BAD_PATHNAME;
    if (Utf16Length(level) > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    if (levels->size() == kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    levels->emplace_back(level);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

}  // namespace platform::registry
