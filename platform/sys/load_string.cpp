// LoadStringW: UTF-8 resource text decoded to UTF-16 into the caller's buffer.
#include "platform/sys/load_string.h"

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

// Decodes well-formed UTF-8 (tables are checked when they are built) into at most `capacity`
// UTF-16 units; a character whose units do not all fit is left out. Returns the units written.
int DecodeUtf8(const char* text, WCHAR* out, int capacity) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  while (*p != 0) {
    char32_t cp;
    int extra;
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if (*p < 0xE0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if (*p < 0xF0) {
      cp = *p & 0x0F;
      extra = 2;
    } else {
      cp = *p & 0x07;
      extra = 3;
    }
    ++p;
    for (int i = 0; i < extra; ++i) cp = (cp << 6) | (*p++ & 0x3F);
    if (cp < 0x10000) {
      if (written + 1 > capacity) break;
      out[written++] = static_cast<WCHAR>(cp);
    } else {
      if (written + 2 > capacity) break;
      cp -= 0x10000;
      out[written++] = static_cast<WCHAR>(0xD800 + (cp >> 10));
      out[written++] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
    }
  }
  return written;
}

}  // namespace

int LoadStringW(const platform::StringTable& table, UINT uID, WCHAR* lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 1) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  const char* text = table.Find(uID);
  if (text == nullptr) {
    lpBuffer[0] = 0;
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    return 0;
  }
  int length = DecodeUtf8(text, lpBuffer, cchBufferMax - 1);
  lpBuffer[length] = 0;
  return length;
}
