// Wide <-> code-page conversion through the platform's Windows-style converter.
#include "portal/text/Unicode.h"

#include <climits>

#include "platform/text/code_page.h"

namespace tarvelo {
namespace {

// Composite check, separate characters, discard non-spacing, use the default character.
constexpr DWORD kWideToMultiByteFlags = 0x270;

// Both conversions stop at the first NUL, so text after it is dropped.
template <typename Char>
std::basic_string_view<Char> UpToNul(std::basic_string_view<Char> text) {
  std::size_t nul = text.find(Char{0});
  return nul == std::basic_string_view<Char>::npos ? text : text.substr(0, nul);
}

}  // namespace

std::string WideToCodePage(std::u16string_view text, UINT codePage) {
  text = UpToNul(text);
  // The system calls take int lengths, so longer input is refused rather than truncated; empty
  // input returns before any call.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // A first call with no buffer returns the size needed; the second fills a buffer of that size.
  int needed = ::WideCharToMultiByte(codePage, kWideToMultiByteFlags, text.data(), length,
                                     nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  int written = ::WideCharToMultiByte(codePage, kWideToMultiByteFlags, text.data(), length,
                                      out.data(), needed, nullptr, nullptr);
  if (written <= 0) return {};
  // Trimmed in case the second call wrote fewer characters than it reported.
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u16string CodePageToWide(std::string_view bytes, UINT codePage) {
  bytes = UpToNul(bytes);
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  int needed =
      ::MultiByteToWideChar(codePage, MB_PRECOMPOSED, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  int written =
      ::MultiByteToWideChar(codePage, MB_PRECOMPOSED, bytes.data(), length, out.data(), needed);
  if (written <= 0) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool SingleByteToWide(std::string_view bytes, UINT codePage, char16_t* out) {
  // Each piece is a whole number of characters, since every byte is one character.
  constexpr std::size_t kPiece = 1 << 20;
  // The output offset equals the input offset because each byte gives one character; a 2 MiB input
  // runs as two pieces.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    const int length = static_cast<int>(piece.size());
    // Any count other than the piece's length, a failure's 0 included, gives false.
    if (::MultiByteToWideChar(codePage, MB_PRECOMPOSED, piece.data(), length, out + at, length) !=
        length) {
      return false;
    }
  }
  return true;
}

std::u16string SingleByteToWide(std::string_view bytes, UINT codePage) {
  // Sized to one character per byte; empty input converts nothing and gives an empty string.
  std::u16string out(bytes.size(), u'\0');
  if (!SingleByteToWide(bytes, codePage, out.data())) return {};
  return out;
}

}  // namespace tarvelo
