// The answer's normalisation, envelope and signed span.
#include "portal/answer/answer_envelope.h"

#include "portal/base/uMyFce.h"
#include "portal/tables/portal_tables.h"
#include "portal/text/Unicode.h"

namespace tarvelo {
namespace {

// Removed only once, and only where it opens the answer; the same bytes after a TAB or inside the
// text stay as they are.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

template <typename Char>
Char FoldAsciiLetter(Char c) {
  // Only a to z are upper-cased. Every other code unit passes unchanged, bytes above 0x7F
  // included, so letters beyond ASCII never match across case.
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Scans each window from `from` and compares it with the ASCII needle, both sides folded. Example:
// "<data a" against "<DATA " matches at 0.
template <typename Char>
std::size_t FindFolded(std::basic_string_view<Char> text, std::string_view needle,
                       std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // The window must fit in the text, so a `from` past the end gives npos without reading anything.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() &&
           FoldAsciiLetter(text[at + k]) == static_cast<Char>(FoldAsciiLetter(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string NormalizeAnswerBytes(std::string_view page) {
  if (page.starts_with(kUtf8ByteOrderMark)) page.remove_prefix(kUtf8ByteOrderMark.size());
  std::string out;
  out.reserve(page.size());
  for (char c : page) {
    // TABs are skipped before the CR check, so CR TAB LF collapses to LF. There is a single pass,
    // so CR CR LF leaves CR LF.
    if (c == '\t') continue;
    // A CR whose LF followed (the TABs between them already gone) is dropped.
    if (c == '\n' && !out.empty() && out.back() == '\r') out.pop_back();
    out.push_back(c);
  }
  return out;
}

std::optional<AnswerSpan> FindEnvelope(std::string_view answer) {
  // All four tags are searched from 0, independently of each other, so their order is not checked;
  // an end tag before the start tag still passes.
  const std::size_t data = FindFolded(answer, "<DATA ", 0);
  const std::size_t data_end = FindFolded(answer, "</DATA>", 0);
  const std::size_t podpis = FindFolded(answer, "<PODPIS>", 0);
  const std::size_t podpis_end = FindFolded(answer, "</PODPIS>", 0);
  constexpr std::size_t npos = std::string_view::npos;
  if (data == npos || data_end == npos || podpis == npos || podpis_end == npos) {
    return std::nullopt;
  }
  AnswerSpan span;
  span.begin = data;
  // 7 is the length of "</DATA>", so end lies one past its '>'. Example: in "<Data a>x</Data>",
  // data is 0, data_end is 9 and end is 16.
  span.end = data_end + 7;
  // An end tag found before "<DATA " would give a reversed range; it becomes empty instead.
  if (span.end < span.begin) span.end = span.begin;
  return span;
}

DataMarkup CountDataMarkup(std::string_view answer) {
  // The name must stop right after DATA. Start tags may also end with '/' (the empty-element tag),
  // and the end of the text counts, so "<DataX" is not counted.
  auto ends_name = [&](std::size_t at, bool start_tag) {
    if (at >= answer.size()) return true;
    const char c = answer[at];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || (start_tag && c == '/');
  };
  DataMarkup markup;
  constexpr std::size_t npos = std::string_view::npos;
  for (std::size_t at = FindFolded(answer, "<DATA", 0); at != npos;
       at = FindFolded(answer, "<DATA", at + 1)) {
    if (ends_name(at + 5, true)) ++markup.starts;
  }
  for (std::size_t at = FindFolded(answer, "</DATA", 0); at != npos;
       at = FindFolded(answer, "</DATA", at + 1)) {
    if (ends_name(at + 6, false)) ++markup.ends;
  }
  return markup;
}

std::u16string SignedTextForModule(std::string_view signedBytes, INT codePageNo) {
  return SingleByteToWide(signedBytes, CodePageOfCryptoNumber(codePageNo));
}

// The first trim drops line breaks at the edges, and the second drops what edge blanks the
// rewriting leaves. A lone CR vanishes.
std::u16string SignatureText(std::u16string_view podpis) {
  std::u16string text;
  for (char16_t c : Trim(podpis)) {
    if (c == u'\r') continue;
    if (c == u'\n') text.push_back(u'\r');
    text.push_back(c);
  }
  return Trim(text);
}

std::size_t FindCaseInsensitive(std::u16string_view text, std::u16string_view needle,
                                std::size_t from) {
  // Narrows each code unit of the needle to a char, so UTF-16 text is searched with the same fold
  // as bytes.
  std::string ascii(needle.begin(), needle.end());
  return FindFolded(text, ascii, from);
}

}  // namespace tarvelo
