// ToAnsiText over the platform's WideCharToMultiByte, and ToAnsiFileName over the platform's
// file-name conversion.
#include "crypto/engine/ansi_text.h"

#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace vardec {

LONG ToAnsiText(std::u16string_view text, std::string* out) {
  out->clear();
  // Returning here keeps an empty text a success instead of letting it reach the needed <= 0 check
  // below.
  if (text.empty()) return 0;
  // The API counts characters in an int, so a longer text cannot be passed at all.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return kMsgStringConversionError;
  const int length = static_cast<int>(text.size());
  // This first pass has a null buffer and only asks for the byte count.
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr,
                                         nullptr);
  if (needed <= 0) return kMsgStringConversionError;
  try {
    out->resize(static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  // A second pass that writes other than the promised count is a failure, and the partial output
  // is cleared.
  if (WideCharToMultiByte(CP_ACP, 0, text.data(), length, out->data(), needed, nullptr,
                          nullptr) != needed) {
    out->clear();
    return kMsgStringConversionError;
  }
  return 0;
}

LONG ToAnsiFileName(std::u16string_view name, std::string* out) {
  out->clear();
  // Only trailing NULs are cut: u"a.txt\0\0" becomes u"a.txt", and an all-NUL name gives npos and
  // so an empty view. A NUL inside is left for the conversion to refuse.
  const std::size_t end = name.find_last_not_of(u'\0');
  name = name.substr(0, end == std::u16string_view::npos ? 0 : end + 1);
  try {
    std::optional<std::string> ansi = platform::text::AnsiFileNameFromUtf16(name);
    if (!ansi) return kMsgStringConversionError;
    *out = std::move(*ansi);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  return 0;
}

}  // namespace vardec
