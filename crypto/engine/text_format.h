// Formatting of the module's message texts: a printf format taken from the message table (never
// from outside input), with its arguments, in UTF-16.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace vardec {

// FormatText: `format` (UTF-16) filled in by snprintf with `args` (numbers and UTF-8 texts).
template <typename... Args>
std::u16string FormatText(std::u16string_view format, Args... args) {
  const std::string utf8 = platform::text::Utf16ToUtf8(format);
  const int needed = std::snprintf(nullptr, 0, utf8.c_str(), args...);
  if (needed < 0) return std::u16string();
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), utf8.c_str(), args...);
  out.resize(static_cast<std::size_t>(needed));
  return platform::text::Utf8ToUtf16(out);
}

}  // namespace vardec
