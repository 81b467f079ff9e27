// Base64 encoding and the lenient group-of-four decoding.
#include "portal/text/Base64.h"

#include <type_traits>

namespace tarvelo {
namespace {

// Indexed by a 6-bit value (0 to 63) to give its encoding character.
constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The encoding alphabet plus "=" at position 64, so "=" decodes to kPadding exactly as a foreign
// character does.
constexpr std::string_view kDecodeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr unsigned kPadding = 64;
constexpr std::size_t kAlphabetSize = 65;

// The value of `c`: its first position in the alphabet (0 to 64), or 64 when absent.
template <typename Char>
unsigned ValueOf(Char c, std::string_view alphabet) {
  // Only the first 65 characters are searched; any further alphabet characters are treated as
  // absent.
  std::size_t limit = alphabet.size() < kAlphabetSize ? alphabet.size() : kAlphabetSize;
  for (std::size_t i = 0; i < limit; ++i) {
    // Both sides compare as unsigned, so a byte above 0x7F matches its wide equal, and a wide unit
    // above 0xFF matches nothing.
    if (static_cast<unsigned char>(alphabet[i]) == static_cast<std::make_unsigned_t<Char>>(c)) {
      return static_cast<unsigned>(i);
    }
  }
  return kPadding;
}

// EncodeGroups: the Base64 of `bytes`, (bytes.size() + 2) / 3 * 4 characters, written to `out`.
void EncodeGroups(std::string_view bytes, char* out) {
  std::size_t i = 0;
  // Three bytes form a 24-bit number cut into four 6-bit indices: "abc" is 0x616263, giving 24,
  // 22, 9, 35, that is "YWJj".
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    *out++ = kStandardAlphabet[(n >> 18) & 63];
    *out++ = kStandardAlphabet[(n >> 12) & 63];
    *out++ = kStandardAlphabet[(n >> 6) & 63];
    *out++ = kStandardAlphabet[n & 63];
  }
  // A tail of one or two bytes is zero-filled: "a" gives 0x610000, indices 24 and 16, written
  // "YQ==".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    *out++ = kStandardAlphabet[(n >> 18) & 63];
    *out++ = kStandardAlphabet[(n >> 12) & 63];
    *out++ = rest == 2 ? kStandardAlphabet[(n >> 6) & 63] : '=';
    *out = '=';
  }
}

template <typename Char>
std::string Decode(std::basic_string_view<Char> text, std::string_view alphabet) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  // Groups start at 0, 4, 8 ... while the start is before the last character, so a trailing
  // single character never forms a group.
  for (std::size_t i = 0; i + 1 < text.size(); i += 4) {
    unsigned v[4];
    for (std::size_t j = 0; j < 4; ++j) {
      v[j] = i + j < text.size() ? ValueOf(text[i + j], alphabet) : kPadding;
    }
    // The first byte is always written, even when the second character is padding: 64 & 48 is 0,
    // so "====" yields one zero byte.
    out.push_back(static_cast<char>(((v[0] & 63) << 2) + ((v[1] & 48) >> 4)));
    // Padding ends only this group; the loop goes on at the next multiple of four.
    if (v[2] == kPadding) continue;
    out.push_back(static_cast<char>(((v[1] & 15) << 4) + ((v[2] & 60) >> 2)));
    if (v[3] == kPadding) continue;
    out.push_back(static_cast<char>(((v[2] & 3) << 6) + (v[3] & 63)));
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  Base64EncodeAppend(bytes, out);
  return out;
}

void Base64EncodeAppend(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  const std::size_t from = out.size();
  // Resizing first lets EncodeGroups write exactly (n + 2) / 3 * 4 characters in place after the
  // existing text.
  out.resize(from + (bytes.size() + 2) / 3 * 4);
  EncodeGroups(bytes, out.data() + from);
}

std::string Base64DecodeWithAlphabet(std::string_view text, std::string_view alphabet) {
  return Decode(text, alphabet);
}

std::string Base64DecodeWithAlphabet(std::u16string_view text, std::string_view alphabet) {
  return Decode(text, alphabet);
}

std::string Base64Decode(std::string_view text) { return Decode(text, kDecodeAlphabet); }

std::string Base64Decode(std::u16string_view text) { return Decode(text, kDecodeAlphabet); }

}  // namespace tarvelo
