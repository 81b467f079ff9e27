// MessageBoxW over the dialog seam.
#include "platform/ui/message_box.h"

#include <string>

#include "platform/sys/last_error.h"
#include "platform/ui/dialog_service.h"
#include "platform/win_error.h"

int MessageBoxW(HWND hWnd, const WCHAR* lpText, const WCHAR* lpCaption, UINT uType) {
  // Button styles above MB_RETRYCANCEL are rejected before any request is made, so not even a
  // scripted responder sees them.
  if ((uType & MB_TYPEMASK) > MB_RETRYCANCEL) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  platform::ui::DialogRequest request;
  request.kind = std::string(platform::ui::kMessageBoxDialog);
  request.owner = hWnd;
  // A null caption becomes "Error" and null text becomes empty.
  request.caption = lpCaption != nullptr ? lpCaption : u"Error";
  request.text = lpText != nullptr ? lpText : u"";
  request.flags = uType;
  // Result 0 when no dialog could be shown.
  return static_cast<int>(platform::ui::ShowDialog(request).result);
}
