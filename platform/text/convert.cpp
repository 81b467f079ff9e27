// The platform::text convenience conversions on standard strings.
#include "platform/text/code_page.h"
#include "platform/text/codecs.h"
#include "platform/text/single_byte_tables.h"

namespace platform::text {

// Aliases are resolved first so that CP_ACP finds the table of 1250. Single-byte decoding cannot
// fail, so `good` stays true. For UTF-7 and UTF-8 it is true only when the decoder reports no
// faults. An unknown page gives an empty string and false.
std::u16string ToUtf16(std::string_view bytes, UINT code_page, bool* ok) {
  std::u16string out;
  bool good = true;
  code_page = ResolveCodePage(code_page);
  if (const auto* table = SingleByteTable(code_page)) {
    DecodeSingleByte(*table, bytes, out);
  } else if (code_page == CP_UTF7) {
    good = DecodeUtf7(bytes, out) == 0;
  } else if (code_page == CP_UTF8) {
    good = DecodeUtf8(bytes, out) == 0;
  } else {
    good = false;
  }
  if (ok != nullptr) *ok = good;
  return out;
}

// Default options mean no composite check and '?' as the default character. `ok` turns false once
// any unit is replaced. UTF-7 encoding cannot fail, so it keeps `ok` true.
std::string FromUtf16(std::u16string_view text, UINT code_page, bool* ok) {
  std::string out;
  bool good = true;
  code_page = ResolveCodePage(code_page);
  if (SingleByteTable(code_page) != nullptr) {
    good = EncodeSingleByte(code_page, text, SingleByteEncodeOptions{}, out) == 0;
  } else if (code_page == CP_UTF7) {
    EncodeUtf7(text, out);
  } else if (code_page == CP_UTF8) {
    good = EncodeUtf8(text, out) == 0;
  } else {
    good = false;
  }
  if (ok != nullptr) *ok = good;
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) { return ToUtf16(utf8, CP_UTF8); }

std::string Utf16ToUtf8(std::u16string_view text) { return FromUtf16(text, CP_UTF8); }

std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(ToUtf16(ansi, CP_ACP)); }

// Both steps feed `ok`: "a\xFF" decodes to "a" plus U+FFFD, so `decoded` is false, and 1250 lacks
// U+FFFD, giving "a?".
std::string Utf8ToAnsi(std::string_view utf8, bool* ok) {
  bool decoded = true;
  const std::u16string text = ToUtf16(utf8, CP_UTF8, &decoded);
  std::string out = FromUtf16(text, CP_ACP, ok);
  if (ok != nullptr) *ok = *ok && decoded;
  return out;
}

}  // namespace platform::text
