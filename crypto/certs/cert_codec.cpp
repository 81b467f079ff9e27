// Base64 text of certificates and CRLs: lines of 72 characters ending in CR LF, and the tolerant
// reader of Base64 and PEM text.
#include "crypto/certs/cert_codec.h"

#include <new>
#include <optional>

namespace vardec::certs {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

// Body: the part of `text` to decode: the whole text, or the body of its first armour block.
// Nullopt for a malformed armour line.
std::optional<std::string_view> Body(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] != '-') {
    if (Value(text[i]) >= 0 && text[i] != '=') return text;  // no armour
    ++i;
  }
  if (i == text.size()) return text;
  // Five dashes, a label without dashes, five dashes.
  for (int run = 0; run < 2; ++run) {
    for (int k = 0; k < 5; ++k, ++i) {
      if (i == text.size()) return text;  // ended inside the armour line: decode it all
      if (text[i] != '-') return std::nullopt;
    }
    if (run == 0) {
      while (i < text.size() && text[i] != '-') ++i;
    }
  }
  std::string_view body = text.substr(i);
  const std::size_t end = body.find('-');
  return end == std::string_view::npos ? body : body.substr(0, end);
}

}  // namespace

LONG EncodeCertBase64(std::span<const BYTE> der, std::string* text) {
  if (der.empty()) return 4;
  try {
    std::string out;
    out.reserve(der.size() / 3 * 4 + der.size() / 54 * 2 + 8);
    int groups = 0;
    for (std::size_t i = 0; i < der.size(); i += 3) {
      const unsigned b0 = der[i];
      const unsigned b1 = i + 1 < der.size() ? der[i + 1] : 0;
      const unsigned b2 = i + 2 < der.size() ? der[i + 2] : 0;
      out.push_back(kAlphabet[b0 >> 2]);
      out.push_back(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
      out.push_back(i + 1 < der.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=');
      out.push_back(i + 2 < der.size() ? kAlphabet[b2 & 63] : '=');
      if (++groups == 18) {
        out += "\r\n";
        groups = 0;
      }
    }
    if (groups != 0) out += "\r\n";
    *text = std::move(out);
    return 0;
  } catch (const std::bad_alloc&) {
    return 2;
  }
}

LONG DecodeCertBase64(std::string_view text, std::vector<BYTE>* der) {
  const std::optional<std::string_view> body = Body(text);
  if (!body) return 3;
  try {
    std::vector<BYTE> out;
    int group[4];
    int n = 0;
    for (char c : *body) {
      const int v = Value(c);
      if (v < 0) continue;
      group[n++] = v;
      if (n < 4) continue;
      n = 0;
      if (group[0] == 64 || group[1] == 64) return out.empty() ? 3 : 5;
      out.push_back(static_cast<BYTE>(group[0] << 2 | group[1] >> 4));
      if (group[2] == 64) break;
      out.push_back(static_cast<BYTE>((group[1] & 15) << 4 | group[2] >> 2));
      if (group[3] == 64) break;
      out.push_back(static_cast<BYTE>((group[2] & 3) << 6 | group[3]));
    }
    if (out.empty()) return 3;
    *der = std::move(out);
    return 0;
  } catch (const std::bad_alloc&) {
    return 2;
  }
}

}  // namespace vardec::certs
