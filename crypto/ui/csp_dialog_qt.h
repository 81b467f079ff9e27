// The provider selection window on Qt Widgets: the installed providers in a list, OK and Cancel.
#pragma once

#include "platform/ui/dialog_service.h"

namespace vardec::ui {

class CspDialogService final : public platform::ui::DialogService {
 public:
  // Show: the window of a provider-dialog request, modally; IDOK once the content's OnOK lets it
  // end, IDCANCEL for Cancel, Escape and the close box; {0} for other kinds or when no widget
  // application exists.
  platform::ui::DialogAnswer Show(const platform::ui::DialogRequest& request) override;
};

}  // namespace vardec::ui
