// Control characters of outside texts written as visible escapes.
#include "platform/text/escape.h"

#include <algorithm>

namespace platform::text {

std::string EscapeControls(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) {
      // U+0080..U+009F, encoded C2 80..C2 9F: CSI (U+009B) and its kind drive terminals too.
      const auto low = static_cast<unsigned char>(utf8[++i]);
      out += "\\u00";
      out += kHex[low >> 4];
      out += kHex[low & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  const std::size_t controls = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return IsControlByte(c); }));
  if (controls == 0) return std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + controls * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControlByte(byte)) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}
}  // namespace platform::text
