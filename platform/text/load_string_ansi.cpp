// LoadStringA: UTF-8 resource text converted to the ANSI code page (1250).
#include "platform/text/load_string_ansi.h"

#include <cstring>
#include <string>

#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"

int LoadStringA(const platform::StringTable& table, UINT uID, char* lpBuffer, int cchBufferMax) {
  // Checked before anything else, so a null or zero-sized buffer is never written, not even with
  // the NUL of an empty result.
  if (lpBuffer == nullptr || cchBufferMax < 1) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  const char* text = table.Find(uID);
  if (text == nullptr) {
    // A missing resource still leaves an empty string; there is room for it because the capacity
    // is at least 1 after the first check.
    lpBuffer[0] = '\0';
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    return 0;
  }
  std::string ansi = platform::text::Utf8ToAnsi(text);
  std::size_t length = ansi.size();
  // The copy is cut to cchBufferMax - 1 bytes to leave room for the NUL: with a capacity of 4 and
  // a 6-byte text, 3 bytes are copied, the NUL goes at index 3 and 3 is returned.
  if (length > static_cast<std::size_t>(cchBufferMax - 1)) {
    length = static_cast<std::size_t>(cchBufferMax - 1);
  }
  std::memcpy(lpBuffer, ansi.data(), length);
  lpBuffer[length] = '\0';
  return static_cast<int>(length);
}
