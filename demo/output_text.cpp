// The result window's text rules.
#include "demo/output_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/code_page.h"

namespace tarvelo_demo {
namespace {

// ISO-8859-2 byte -> Windows-1250 byte of the same Czech letter; the other thirty letters of
// the table have one byte in both code pages.
constexpr std::array<std::pair<unsigned char, unsigned char>, 6> kLatin2Fixes = {{
    {0xB9, 0x9A},  // š
    {0xBE, 0x9E},  // ž
    {0xBB, 0x9D},  // ť
    {0xA9, 0x8A},  // Š
    {0xAE, 0x8E},  // Ž
    {0xAB, 0x8D},  // Ť
}};

// Only a to z change, so bytes above 0x7F stay as they are and the upper-cased copy keeps the
// input's length; it is used only to find ASCII markers such as "CHARSET=".
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// An empty text gives no lines, and an end of line at the very end opens none, because the loop
// stops once start reaches the size: "a\r\n\r\nb\r\n" gives "a", "", "b".
template <typename Char>
std::vector<std::basic_string<Char>> Lines(std::basic_string_view<Char> text) {
  std::vector<std::basic_string<Char>> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    // A CR directly followed by LF is one end of line, so the LF is stepped over rather than
    // opening an empty line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Each byte is replaced at most once; the break stops the search at the first matching pair, and
// the text keeps its length.
std::string Latin2ToWin1250(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    for (const auto& [latin2, win1250] : kLatin2Fixes) {
      if (static_cast<unsigned char>(c) == latin2) {
        c = static_cast<char>(win1250);
        break;
      }
    }
  }
  return out;
}

// "<HTML>" or "<HTML " is required so that a tag such as "<HTMLX" does not count; "CHARSET=" may
// stand anywhere in the text.
bool IsHtmlWithCharset(std::string_view text) {
  const std::string upper = UpperAscii(text);
  const bool html = upper.find("<HTML>") != std::string::npos ||
                    upper.find("<HTML ") != std::string::npos;
  return html && upper.find("CHARSET=") != std::string::npos;
}

std::string BrowserText(std::string_view text) {
  // Every byte up to the space counts as blank, so tabs, CR and LF alone give an empty result
  // instead of a lone CR LF; the unsigned cast keeps bytes above 0x7F from counting as blank.
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (blank) return {};
  // HTML that declares its character set is passed on unchanged so that the browser decodes it by
  // that declaration.
  const std::string fixed = IsHtmlWithCharset(text) ? std::string(text) : Latin2ToWin1250(text);
  std::string out;
  out.reserve(fixed.size() + 2);
  for (const std::string& line : Lines<char>(fixed)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

unsigned BrowserCodePage(std::string_view browser_text) {
  // Without a declaration, the ANSI code page 1250 is returned, matching the letter fix that
  // BrowserText applied to such text.
  if (!IsHtmlWithCharset(browser_text)) return 1250;
  const std::string upper = UpperAscii(browser_text);
  // Adding 8 steps past "CHARSET="; find cannot fail here because IsHtmlWithCharset already found
  // it.
  std::size_t at = upper.find("CHARSET=") + 8;
  while (at < upper.size() && (upper[at] == '"' || upper[at] == '\'' || upper[at] == ' ')) ++at;
  const std::string_view value = std::string_view(upper).substr(at);
  for (const auto& [name, code_page] : {std::pair<std::string_view, unsigned>{"ISO-8859-2", 28592},
                                        {"UTF-8", CP_UTF8},
                                        {"WINDOWS-1250", 1250}}) {
    // Only a prefix is compared, so "UTF-8'>" still matches; an unknown name such as KOI8-R falls
    // through to 1250.
    if (value.substr(0, name.size()) == name) return code_page;
  }
  return 1250;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) { return Lines<char16_t>(text); }

std::u16string MaskSmsPassword(std::u16string_view request) {
  static constexpr std::u16string_view kElement = u"<Sms-request ";
  static constexpr std::u16string_view kAttribute = u"password=\"";
  std::u16string out(request);
  for (std::size_t element = out.find(kElement); element != std::u16string::npos;
       element = out.find(kElement, element + 1)) {
    const std::size_t close = out.find(u'>', element);
    const std::size_t attribute = out.find(kAttribute, element);
    // A password attribute that appears only after this element's '>' belongs to another element
    // and is left alone.
    if (attribute == std::u16string::npos || attribute > close) continue;
    const std::size_t value = attribute + kAttribute.size();
    const std::size_t end = out.find(u'"', value);
    // An unterminated value ends the masking; the rest of the request is returned as it is.
    if (end == std::u16string::npos) break;
    // An empty value also becomes "****", so the window never shows how long the password is.
    out.replace(value, end - value, u"****");
  }
  return out;
}

bool HasSignatureWarning(std::u16string_view varovani) {
  return varovani.find(u"Nepodařilo se ověřit podpis serveru") != std::u16string_view::npos ||
         varovani.find(u"Nastala interní chyba při ověřování podpisu!") !=
             std::u16string_view::npos;
}

// A result of S_FALSE gives false even when varovani is empty.
bool AnswerVerified(HRESULT result, std::u16string_view varovani) {
  return result == S_OK && !HasSignatureWarning(varovani);
}

}  // namespace tarvelo_demo
