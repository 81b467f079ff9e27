// UTF-7 (RFC 2152) <-> UTF-16. The encoder writes set D and the four white-space characters
// directly and everything else in Base64 runs; the decoder takes any valid UTF-7, set O included.
#include <cstdint>

#include "platform/text/codecs.h"

namespace platform::text {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a modified-Base64 character, or -1.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// RFC 2152 set D, plus space, tab, CR and LF, which the RFC also lets stand for themselves.
bool IsDirect(char16_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '\'': case '(': case ')': case ',': case '-': case '.': case '/': case ':': case '?':
    case ' ': case '\t': case '\r': case '\n':
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t DecodeUtf7(std::string_view in, std::u16string& out) {
  size_t faults = 0;
  size_t i = 0;
  const size_t n = in.size();
  out.reserve(out.size() + n);
  while (i < n) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c != '+') {
      if (c < 0x80) {
        out.push_back(c);
      } else {
        out.push_back(0xFFFD);
        ++faults;
      }
      ++i;
      continue;
    }
    ++i;
    if (i < n && in[i] == '-') {  // "+-" is "+" itself
      out.push_back('+');
      ++i;
      continue;
    }
    if (i >= n || Base64Value(static_cast<unsigned char>(in[i])) < 0) {
      ++faults;  // "+" must open a Base64 run or be followed by "-"
      continue;
    }
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (i < n) {
      const int value = Base64Value(static_cast<unsigned char>(in[i]));
      if (value < 0) break;
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      bit_count += 6;
      if (bit_count >= 16) {
        bit_count -= 16;
        out.push_back(static_cast<char16_t>(bits >> bit_count));
        bits &= (1u << bit_count) - 1;
      }
      ++i;
    }
    // A run ends on a 16-bit boundary with fewer than six zero bits left over.
    if (bit_count >= 6 || bits != 0) ++faults;
    if (i < n && in[i] == '-') ++i;  // the "-" that closes a run is absorbed
  }
  return faults;
}

void EncodeUtf7(std::u16string_view in, std::string& out) {
  out.reserve(out.size() + in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const char16_t c = in[i];
    if (IsDirect(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == '+') {
      out += "+-";
      ++i;
      continue;
    }
    // A Base64 run over every character up to the next one written directly ("+" included).
    out.push_back('+');
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (i < n && !IsDirect(in[i])) {
      bits = (bits << 16) | in[i];
      bit_count += 16;
      while (bit_count >= 6) {
        bit_count -= 6;
        out.push_back(kBase64[(bits >> bit_count) & 0x3F]);
      }
      bits &= (1u << bit_count) - 1;
      ++i;
    }
    if (bit_count > 0) out.push_back(kBase64[(bits << (6 - bit_count)) & 0x3F]);
    // "-" closes the run where the next character could be read as part of it, and at the end.
    if (i == n || Base64Value(static_cast<unsigned char>(in[i])) >= 0 || in[i] == '-') {
      out.push_back('-');
    }
  }
}

}  // namespace platform::text
