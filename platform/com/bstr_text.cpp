// Bstr conversions to and from UTF-8 and the ANSI code page, through the text layer.
#include "platform/com/bstr.h"
#include "platform/text/code_page.h"

namespace platform {

Bstr Bstr::from_utf8(std::string_view utf8) { return Bstr(text::Utf8ToUtf16(utf8)); }

Bstr Bstr::from_ansi(std::string_view ansi) { return Bstr(text::ToUtf16(ansi, CP_ACP)); }

std::string Bstr::to_utf8() const { return text::Utf16ToUtf8(view()); }

std::string Bstr::to_ansi(bool* ok) const { return text::FromUtf16(view(), CP_ACP, ok); }

}  // namespace platform
