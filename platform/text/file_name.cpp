// File-name conversion between the system's texts and UTF-8 file-system paths.
#include "platform/text/file_name.h"

#include <algorithm>

#include "platform/text/code_page.h"

namespace platform::text {
namespace {

// Taking the string by value lets every "\" be replaced in place and the buffer be moved into the
// path without a copy, so "C:\dir\x.txt" becomes the path "C:/dir/x.txt" and no name leaving here
// holds a backslash.
std::filesystem::path FromUtf8(std::string utf8) {
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return std::filesystem::path(std::move(utf8));
}

}  // namespace

std::filesystem::path FsPathFromAnsi(std::string_view ansi) { return FromUtf8(AnsiToUtf8(ansi)); }

std::optional<std::string> AnsiFileNameFromUtf16(std::u16string_view name) {
  // An embedded NUL is refused before any conversion, so such a name yields nullopt whatever the
  // converter would do with it.
  if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  bool ok = true;
  // `ok` starts true and the conversion to CP_ACP clears it; the tests show a Cyrillic letter, a
  // character outside the BMP and a lone surrogate each ending in nullopt.
  std::string ansi = FromUtf16(name, CP_ACP, &ok);
  if (!ok) return std::nullopt;
  return ansi;
}

std::filesystem::path FsPathFromUtf16(std::u16string_view name) {
  return FromUtf8(Utf16ToUtf8(name));
}

std::string AnsiFromFsPath(const std::filesystem::path& path, bool* ok) {
  // native() hands over the path's UTF-8 bytes unchanged, so its "/" separators stay as they are.
  return Utf8ToAnsi(path.native(), ok);
}

std::u16string Utf16FromFsPath(const std::filesystem::path& path, bool* ok) {
  return ToUtf16(path.native(), CP_UTF8, ok);
}

}  // namespace platform::text
