// The confirmation window of a create operation on Qt Widgets: the message or the file list, the
// message hash, the certificate lines with their links and change buttons, and Yes / No / Cancel.
#pragma once

#include "platform/ui/dialog_service.h"

namespace vardec::ui {

class SignDialogService final : public platform::ui::DialogService {
 public:
  // Show: the window of a sign-dialog request, modally; IDYES, IDNO or IDCANCEL (Escape and the
  // close box too); {0} for other kinds or when no widget application exists.
  platform::ui::DialogAnswer Show(const platform::ui::DialogRequest& request) override;
};

}  // namespace vardec::ui
