// Control characters of outside texts written as visible escapes.
#include "platform/text/escape.h"

namespace platform::text {
namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// IsC1ControlAt: whether `utf8` holds at `i` the form of a C1 control (U+0080 to U+009F,
// encoded C2 80 to C2 9F): CSI (U+009B) and its kind drive terminals too.
bool IsC1ControlAt(std::string_view utf8, std::size_t i) {
  if (static_cast<unsigned char>(utf8[i]) != 0xC2 || i + 1 >= utf8.size()) return false;
  const auto next = static_cast<unsigned char>(utf8[i + 1]);
  return next >= 0x80 && next <= 0x9F;
}

// EscapeBytes: EscapeControlBytes, and with `c1` the C1 controls of UTF-8 as "\u0080" to
// "\u009F" too.
std::string EscapeBytes(std::string_view text, bool c1) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (IsControlByte(byte)) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    } else if (c1 && IsC1ControlAt(text, i)) {
      const auto low = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out.push_back(kHex[low >> 4]);
      out.push_back(kHex[low & 0x0F]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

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
    } else if (IsControlByte(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (IsC1ControlAt(utf8, i)) {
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

std::string EscapeControlBytes(std::string_view text) { return EscapeBytes(text, false); }

std::string EscapeUtf8ControlBytes(std::string_view utf8) { return EscapeBytes(utf8, true); }

}  // namespace platform::text
