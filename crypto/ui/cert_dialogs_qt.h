// The module's certificate dialogs on Qt Widgets: the selection dialog (a list of the offered
// certificates with issued to, issued by and expiration, OK and Cancel) and the view dialog
// (subject, issuer, serial number, validity, usages, extensions and the chain when given).
#pragma once

#include "platform/ui/dialog_service.h"

namespace vardec::ui {

class CertDialogService final : public platform::ui::DialogService {
 public:
  // Show: the selection or view dialog of the request, modally; {0} for other kinds or when no
  // widget application exists. Selection: IDOK with the chosen row, or IDCANCEL. View: IDOK.
  platform::ui::DialogAnswer Show(const platform::ui::DialogRequest& request) override;
};

}  // namespace vardec::ui
