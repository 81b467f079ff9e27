// The windowing side's service for the platform's own dialog kinds (the message box).
#pragma once

#include "platform/ui/dialog_service.h"

namespace platform::ui::qt {

class QtDialogService final : public DialogService {
 public:
  // Show: shows a platform kind modally on the application's thread; {0} for other kinds, other
  // threads, or when no widget application can be had.
  DialogAnswer Show(const DialogRequest& request) override;
};

// ShowMessageBox: the message box for MB_* `flags`; the ID* of the button chosen, 0 when the
// style is unknown.
int ShowMessageBox(HWND owner, const std::u16string& caption, const std::u16string& text,
                   UINT flags);

}  // namespace platform::ui::qt
