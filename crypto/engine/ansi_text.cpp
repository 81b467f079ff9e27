// ToAnsiText over the platform's WideCharToMultiByte.
#include "crypto/engine/ansi_text.h"

#include <limits>
#include <new>

#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"

namespace vardec {

LONG ToAnsiText(std::u16string_view text, std::string* out) {
  out->clear();
  if (text.empty()) return 0;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return kMsgStringConversionError;
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr,
                                         nullptr);
  if (needed <= 0) return kMsgStringConversionError;
  try {
    out->resize(static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  if (WideCharToMultiByte(CP_ACP, 0, text.data(), length, out->data(), needed, nullptr,
                          nullptr) != needed) {
    out->clear();
    return kMsgStringConversionError;
  }
  return 0;
}

}  // namespace vardec
