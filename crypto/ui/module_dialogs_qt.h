// The module's small dialogs on Qt Widgets: the verification results list, the options dialog,
// the no-certificate notice and the file dialog.
#pragma once

#include "platform/ui/dialog_service.h"

namespace vardec::ui {

class ModuleDialogsService final : public platform::ui::DialogService {
 public:
  // Show: the window of a request of the four kinds, modally: IDOK, or IDCANCEL for Cancel,
  // Escape and the close box; {0} for other kinds or when no widget application exists.
  platform::ui::DialogAnswer Show(const platform::ui::DialogRequest& request) override;
};

}  // namespace vardec::ui
