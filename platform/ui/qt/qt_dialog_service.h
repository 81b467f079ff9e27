// The windowing side's service for the platform's own dialog kinds (the message box, the PIN
// prompt, the server-certificate prompt).
#pragma once

#include "platform/ui/dialog_service.h"

class QWidget;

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

// ShowPinPrompt: the PIN / passphrase prompt for a request of kPinPromptDialog (pin_prompt.h):
// IDOK with the typed secret as the answer's text, or IDCANCEL.
DialogAnswer ShowPinPrompt(const DialogRequest& request);

// ShowServerCertificatePrompt: the prompt for a request of kServerCertificateDialog
// (server_certificate_prompt.h): IDOK when the user goes on, IDCANCEL otherwise; {0} when the
// request carries no ServerCertificateDetails.
DialogAnswer ShowServerCertificatePrompt(const DialogRequest& request);

// OwnerWidget: the widget `owner` names when it is a live widget of ours, else null (no owner).
QWidget* OwnerWidget(HWND owner);

}  // namespace platform::ui::qt
