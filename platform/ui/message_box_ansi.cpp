// MessageBoxA: ANSI texts converted to UTF-16, then MessageBoxW.
#include <string>
#include <string_view>

#include "platform/text/code_page.h"
#include "platform/ui/message_box.h"

int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType) {
  // Null text becomes an empty UTF-16 string instead of a null pointer.
  std::u16string text =
      lpText != nullptr ? platform::text::ToUtf16(lpText, CP_ACP) : std::u16string();
  // A null caption stays null, so MessageBoxW still applies its "Error" default.
  if (lpCaption == nullptr) return MessageBoxW(hWnd, text.c_str(), nullptr, uType);
  std::u16string caption = platform::text::ToUtf16(lpCaption, CP_ACP);
  return MessageBoxW(hWnd, text.c_str(), caption.c_str(), uType);
}
