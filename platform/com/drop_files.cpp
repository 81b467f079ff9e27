// Reading and building the dropped-file list.
#include "platform/com/drop_files.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text/code_page.h"

namespace {

constexpr UINT kCountQuery = 0xFFFFFFFF;

// Names: the first `wanted` names of a drop list (fewer when it has fewer), in order, bounded by
// the block's end.
std::vector<std::u16string> Names(HDROP drop, std::size_t wanted) {
  std::vector<std::u16string> names;
  const std::size_t size = GlobalSize(drop);
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(drop));
  if (bytes == nullptr) return names;
  DROPFILES header;
  if (size >= sizeof header) {
    std::memcpy(&header, bytes, sizeof header);
    std::size_t at = header.pFiles;
    const std::size_t unit = header.fWide ? 2 : 1;
    while (names.size() < wanted && at + unit <= size) {
      std::u16string wide;
      std::string narrow;
      bool ended = false;
      for (; at + unit <= size; at += unit) {
        if (header.fWide) {
          char16_t c;
          std::memcpy(&c, bytes + at, sizeof c);
          if (c == 0) {
            ended = true;
            break;
          }
          wide += c;
        } else {
          if (bytes[at] == 0) {
            ended = true;
            break;
          }
          narrow += static_cast<char>(bytes[at]);
        }
      }
      if (!ended) break;  // a name running past the block is not a name
      at += unit;
      if (!header.fWide) wide = platform::text::ToUtf16(narrow, CP_ACP);
      if (wide.empty()) break;  // the empty name ends the list
      names.push_back(std::move(wide));
    }
  }
  GlobalUnlock(drop);
  return names;
}

}  // namespace

extern "C" UINT DragQueryFileW(HDROP hDrop, UINT iFile, WCHAR* lpszFile, UINT cch) {
  try {
    const std::vector<std::u16string> names =
        Names(hDrop, iFile == kCountQuery ? static_cast<std::size_t>(-1) : std::size_t{iFile} + 1);
    if (iFile == kCountQuery) return static_cast<UINT>(names.size());
    if (iFile >= names.size()) return 0;
    const std::u16string& name = names[iFile];
    if (lpszFile == nullptr) return static_cast<UINT>(name.size());
    if (cch == 0) return 0;
    const std::size_t copied = std::min<std::size_t>(name.size(), cch - 1);
    std::memcpy(lpszFile, name.data(), copied * sizeof(WCHAR));
    lpszFile[copied] = 0;
    return static_cast<UINT>(copied);
  } catch (...) {
    return 0;  // the names could not be held
  }
}

namespace platform::com {

HDROP MakeDropList(const std::vector<std::u16string>& names) {
  std::size_t chars = 1;  // the list's closing zero
  for (const std::u16string& name : names) chars += name.size() + 1;
  HDROP drop = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(char16_t));
  auto* bytes = static_cast<unsigned char*>(GlobalLock(drop));
  if (bytes == nullptr) return nullptr;
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  std::size_t at = sizeof(DROPFILES);
  for (const std::u16string& name : names) {
    std::memcpy(bytes + at, name.data(), name.size() * sizeof(char16_t));
    at += (name.size() + 1) * sizeof(char16_t);  // the zero is already there
  }
  GlobalUnlock(drop);
  return drop;
}

}  // namespace platform::com
