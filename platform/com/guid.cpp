// Text form of GUIDs: formatting and strict parsing of "{8-4-4-4-12}".
#include "platform/com/guid.h"

#include <type_traits>

namespace platform {
namespace {

// Upper-case digits, so formatted GUIDs are upper case; parsing accepts either case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false when any is not a hex digit.
template <typename Char>
bool ReadHex(std::basic_string_view<Char> text, size_t pos, int digits, std::uint64_t* out) {
  std::uint64_t value = 0;
  for (int i = 0; i < digits; ++i) {
    // Widens each code unit without sign extension, so char and char16_t input give the same value
    // for the same byte.
    int v = HexValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[pos + i])));
    if (v < 0) return false;
    value = (value << 4) | static_cast<std::uint64_t>(v);
  }
  *out = value;
  return true;
}

template <typename Char>
std::optional<GUID> ParseGuidText(std::basic_string_view<Char> text) {
  // A 38-character text must be braced and is cut to its inner 36; a 36-character text is taken
  // without braces; any other length fails.
  if (text.size() == 38) {
    if (text.front() != Char('{') || text.back() != Char('}')) return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  // Dashes at 8, 13, 18 and 23 leave groups of 8, 4, 4, 4 and 12 digits.
  for (size_t dash : {8, 13, 18, 23}) {
    if (text[dash] != Char('-')) return std::nullopt;
  }
  GUID guid{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, &v)) return std::nullopt;
  guid.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 9, 4, &v)) return std::nullopt;
  guid.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 14, 4, &v)) return std::nullopt;
  guid.Data3 = static_cast<WORD>(v);
  // Data4 takes two digits per byte: two bytes before the dash at 23 and six after it.
  static constexpr size_t kData4Pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kData4Pos[i], 2, &v)) return std::nullopt;
    guid.Data4[i] = static_cast<BYTE>(v);
  }
  return guid;
}

void AppendHex(std::string* out, std::uint64_t value, int digits) {
  // Emits the low digits*4 bits, most significant nibble first, so a byte 0x4 with 2 digits
  // becomes "04".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

}  // namespace

// 36 characters without braces, 38 with them.
std::string GuidToString(const GUID& guid, bool braces) {
  std::string out;
  out.reserve(38);
  if (braces) out.push_back('{');
  AppendHex(&out, guid.Data1, 8);
  out.push_back('-');
  AppendHex(&out, guid.Data2, 4);
  out.push_back('-');
  AppendHex(&out, guid.Data3, 4);
  out.push_back('-');
  AppendHex(&out, guid.Data4[0], 2);
  AppendHex(&out, guid.Data4[1], 2);
  out.push_back('-');
  for (int i = 2; i < 8; ++i) AppendHex(&out, guid.Data4[i], 2);
  if (braces) out.push_back('}');
  return out;
}

std::optional<GUID> ParseGuid(std::string_view text) { return ParseGuidText(text); }
std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseGuidText(text); }

}  // namespace platform

namespace {

// The braced form only, as the COM calls accept it.
std::optional<GUID> ParseBraced(LPCOLESTR lpsz) {
  std::u16string_view text(lpsz);
  // Requires the braced 38-character form, so the unbraced 36-character form that ParseGuid
  // accepts is refused here.
  if (text.size() != 38) return std::nullopt;
  return platform::ParseGuid(text);
}

}  // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // Nothing is written and 0 is returned when the buffer is null or cchMax is below
  // kGuidStringChars.
  if (lpsz == nullptr || cchMax < kGuidStringChars) return 0;
  std::string text = platform::GuidToString(rguid, true);
  for (size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<char16_t>(text[i]);
  lpsz[text.size()] = u'\0';
  return kGuidStringChars;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  // The output was reset to CLSID_NULL first, so it is CLSID_NULL both for a null string, which
  // succeeds, and for text that fails to parse.
  if (lpsz == nullptr) return S_OK;
  std::optional<GUID> guid = ParseBraced(lpsz);
  // Text that is not a braced GUID gives CO_E_CLASSSTRING here, where IIDFromString gives
  // E_INVALIDARG.
  if (!guid) return CO_E_CLASSSTRING;
  *pclsid = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  *lpiid = IID_NULL;
  // As in CLSIDFromString, a null string succeeds and leaves IID_NULL.
  if (lpsz == nullptr) return S_OK;
  std::optional<GUID> guid = ParseBraced(lpsz);
  if (!guid) return E_INVALIDARG;
  *lpiid = *guid;
  return S_OK;
}
