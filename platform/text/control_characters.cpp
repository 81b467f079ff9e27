// Making the control characters of a text visible.
#include "platform/text/control_characters.h"

#include <algorithm>

namespace platform::text {
namespace {

// Only C0 controls (below 0x20) and DEL count, so bytes 0x80 and above, the letters of UTF-8 and
// Windows-1250, pass through.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  // Counting first lets a text without controls come back as a plain copy, and sizes the buffer:
  // each control grows from one byte to four, so 3 extra per control.
  const std::size_t controls = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return IsControl(c); }));
  if (controls == 0) return std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + controls * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControl(byte)) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    // High nibble, then low nibble: ESC (0x1B) becomes "\x1B".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace platform::text
