// The module's Base64 encoder and its tolerant decoder. Both run on lookup tables built at
// compile time: the encoder writes two characters per 12 bits, the decoder joins four
// characters per step while the text is plain alphabet and falls back to one character at a
// time for line breaks, padding and stray bytes.
#include "crypto/create_shared/base64_codec.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr DWORD kLineLength = 72;  // 18 groups of four characters
constexpr DWORD kLineBytes = 54;   // the bytes one line carries
constexpr DWORD kBreakWidth = 2;   // CR LF
constexpr BYTE kPad = 64;          // the value of "="
constexpr BYTE kSkip = 0xFF;       // not part of the text

// Two characters for every 12-bit value, first character in the low byte of the pair.
constexpr std::array<char, 8192> MakePairTable() {
  std::array<char, 8192> t{};
  for (int v = 0; v < 4096; ++v) {
    t[2 * v] = kAlphabet[v >> 6];
    t[2 * v + 1] = kAlphabet[v & 63];
  }
  return t;
}
constexpr std::array<char, 8192> kPairs = MakePairTable();

// The value of each byte: 0..63 for the alphabet, kPad for "=", kSkip for everything else.
constexpr std::array<BYTE, 256> MakeValueTable() {
  std::array<BYTE, 256> t{};
  for (auto& v : t) v = kSkip;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<BYTE>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<BYTE, 256> kValues = MakeValueTable();

// The value of each byte already moved to its place in a 24-bit group; anything that is not
// plain alphabet sets bit 24, so one OR of four entries tells whether the group is clean.
constexpr std::array<std::uint32_t, 256> MakeShiftedTable(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kValues[c] < 64 ? static_cast<std::uint32_t>(kValues[c]) << shift : 1u << 24;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kShift18 = MakeShiftedTable(18);
constexpr std::array<std::uint32_t, 256> kShift12 = MakeShiftedTable(12);
constexpr std::array<std::uint32_t, 256> kShift6 = MakeShiftedTable(6);
constexpr std::array<std::uint32_t, 256> kShift0 = MakeShiftedTable(0);

// EncodeGroup: the four characters of three bytes.
inline char* EncodeGroup(const BYTE* in, char* out) {
  const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  std::memcpy(out, &kPairs[2 * (n >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (n & 0xFFF)], 2);
  return out + 4;
}

// StoreSixBytes: the 48 bits of two decoded groups, most significant first, with one 8-byte
// store; its last two bytes are scratch that the caller has room for.
inline void StoreSixBytes(BYTE* out, std::uint32_t a, std::uint32_t b) {
  std::uint64_t v = (std::uint64_t{a} << 40) | (std::uint64_t{b} << 16);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(out, &v, sizeof v);
}

// Where the Base64 body of a text lies.
struct Body {
  size_t start;
  size_t length;
};

// ScanArmour: the body of `text`: the whole text unless it opens with an armour line of five
// dashes, a label and five dashes, in which case the body runs from there to the next "-".
// Nullopt when an opening run of dashes is not exactly five long.
std::optional<Body> ScanArmour(const char* text, size_t length) {
  int state = 1;
  int dashes = 0;
  size_t body = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (state) {
      case 1:  // before anything: alphabet means there is no armour
        if (kValues[static_cast<unsigned char>(c)] < 64) return Body{0, length};
        if (c == '-') {
          state = 2;
          dashes = 1;
        }
        break;
      case 2:  // the dashes before the label
        if (c != '-') return std::nullopt;
        if (++dashes == 5) state = 3;
        break;
      case 3:  // the label
        if (c == '-') {
          state = 4;
          dashes = 1;
        }
        break;
      case 4:  // the dashes after the label
        if (c != '-') return std::nullopt;
        if (++dashes == 5) {
          state = 5;
          body = i + 1;
        }
        break;
      default:  // the body, up to the END line
        if (c == '-') return Body{body, i - body};
        break;
    }
  }
  if (state == 5) return Body{body, length - body};
  return Body{0, length};
}

}  // namespace

std::uint64_t Base64EncodedSize(std::uint64_t count, DWORD line_length, DWORD break_width) {
  const std::uint64_t groups = (count + 2) / 3;
  std::uint64_t size = 4 * groups;
  if (line_length > 3) {
    const std::uint64_t per_line = line_length / 4;
    size += std::uint64_t{break_width} * ((groups + per_line - 1) / per_line);
  }
  return size + 1;
}

char* Base64Encode(const BYTE* data, DWORD length, char* buffer, DWORD* text_length) {
  const std::uint64_t needed = Base64EncodedSize(length, kLineLength, kBreakWidth);
  if (needed > std::numeric_limits<DWORD>::max()) {
    *text_length = 0;
    return nullptr;
  }
  if (buffer == nullptr || *text_length < needed) {
    *text_length = static_cast<DWORD>(needed);
    return nullptr;
  }
  *text_length = static_cast<DWORD>(needed);
  char* out = buffer;
  const BYTE* in = data;
  for (DWORD lines = length / kLineBytes; lines > 0; --lines) {
    for (int g = 0; g < 18; ++g, in += 3) out = EncodeGroup(in, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  DWORD rest = length % kLineBytes;
  if (rest > 0) {
    for (; rest >= 3; rest -= 3, in += 3) out = EncodeGroup(in, out);
    if (rest > 0) {
      const BYTE tail[3] = {in[0], rest == 2 ? in[1] : BYTE{0}, 0};
      out = EncodeGroup(tail, out);
      out[-1] = '=';
      if (rest == 1) out[-2] = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
  }
  *out = '\0';
  return buffer;
}

BYTE* Base64Decode(const char* text, std::int64_t length, BYTE* buffer, DWORD* byte_length) {
  const DWORD capacity = buffer != nullptr ? *byte_length : 0;
  *byte_length = 0;
  if (text == nullptr) return nullptr;
  const size_t total = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  const std::optional<Body> body = ScanArmour(text, total);
  if (!body) return nullptr;

  const auto* p = reinterpret_cast<const unsigned char*>(text) + body->start;
  const auto* const end = p + body->length;
  std::uint64_t count = 0;
  auto emit = [&](BYTE b) {
    if (count < capacity) buffer[count] = b;
    ++count;
  };
  BYTE group[4];
  int filled = 0;
  while (p < end) {
    if (filled == 0) {
      // Whole clean groups and the line breaks between them, as long as the capacity lasts:
      // two groups at a time while there is room for an eight-byte store.
      for (;;) {
        while (end - p >= 8 && (buffer == nullptr || count + 8 <= capacity)) {
          const std::uint32_t a = kShift18[p[0]] | kShift12[p[1]] | kShift6[p[2]] | kShift0[p[3]];
          const std::uint32_t b = kShift18[p[4]] | kShift12[p[5]] | kShift6[p[6]] | kShift0[p[7]];
          if ((a | b) >= (1u << 24)) break;
          if (buffer != nullptr) StoreSixBytes(buffer + count, a, b);
          count += 6;
          p += 8;
        }
        if (end - p < 4) break;
        const std::uint32_t n = kShift18[p[0]] | kShift12[p[1]] | kShift6[p[2]] | kShift0[p[3]];
        if (n < (1u << 24)) {
          if (count + 3 > capacity) {
            if (buffer != nullptr && count < capacity) break;  // the last bytes that fit
            count += 3;
          } else {
            buffer[count] = static_cast<BYTE>(n >> 16);
            buffer[count + 1] = static_cast<BYTE>(n >> 8);
            buffer[count + 2] = static_cast<BYTE>(n);
            count += 3;
          }
          p += 4;
        } else if (p[0] == '\r' && p[1] == '\n') {
          p += 2;
        } else {
          break;
        }
      }
      if (p == end) break;
    }
    const BYTE v = kValues[*p++];
    if (v == kSkip) continue;
    group[filled++] = v;
    if (filled < 4) continue;
    filled = 0;
    if (group[0] == kPad || group[1] == kPad) return nullptr;  // count stays 0
    emit(static_cast<BYTE>((group[0] << 2) | (group[1] >> 4)));
    if (group[2] == kPad) break;
    emit(static_cast<BYTE>((group[1] << 4) | (group[2] >> 2)));
    if (group[3] == kPad) break;
    emit(static_cast<BYTE>((group[2] << 6) | group[3]));
  }
  if (count > std::numeric_limits<DWORD>::max()) return nullptr;  // beyond a 32-bit length
  *byte_length = static_cast<DWORD>(count);
  return buffer != nullptr && count <= capacity ? buffer : nullptr;
}

bool Base64TextHoldsMore(const char* text, std::size_t length, std::uint64_t count) {
  if (text == nullptr) return false;
  const std::optional<Body> body = ScanArmour(text, length);
  if (!body) return false;
  auto is_base64 = [](char c) { return kValues[static_cast<unsigned char>(c)] != kSkip; };
  // The characters of `count` bytes, padding included.
  std::uint64_t left = 4 * ((count + 2) / 3);
  const size_t body_end = body->start + body->length;
  for (size_t i = body->start; i < body_end; ++i) {
    if (!is_base64(text[i])) continue;
    if (left == 0) return true;
    --left;
  }
  if (body->start == 0) return false;  // no armour: the body was the whole text
  // The closing line: its dashes, its label and its dashes; after it, nothing of Base64.
  size_t i = body_end;
  while (i < length && text[i] == '-') ++i;
  while (i < length && text[i] != '-' && text[i] != '\r' && text[i] != '\n') ++i;
  while (i < length && text[i] == '-') ++i;
  for (; i < length; ++i) {
    if (is_base64(text[i])) return true;
  }
  return false;
}
