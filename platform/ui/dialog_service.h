// The seam between logic and windows: a dialog request, its answer, the service that shows it,
// and ShowDialog, the one call logic code makes. A scripted responder (scripted_responder.h), when
// installed, answers every request instead of any window.
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "platform/ui/window_types.h"
#include "platform/win_types.h"

namespace platform::ui {

// Request kinds of the platform itself. Modules name their own kinds with their own prefix
// ("crypto.", "portal.") and register a service for them; the mechanism does not change.
inline constexpr std::string_view kMessageBoxDialog = "platform.message_box";

// DialogRequest: what logic asks the user. `details` carries inputs particular to a kind (a
// struct that the kind's own header defines); the common fields cover the simple dialogs.
struct DialogRequest {
  std::string kind;
  HWND owner = nullptr;
  std::u16string caption;
  std::u16string text;
  UINT flags = 0;
  std::any details;
};

// DialogAnswer: how the dialog ended. `result` is the button or code that ended it (IDOK ...),
// 0 when no dialog could be shown. `text` is text the user typed or chose (when the kind has
// one); `details` carries outputs particular to a kind.
struct DialogAnswer {
  INT_PTR result = 0;
  std::u16string text;
  std::any details;
};

// DialogService: shows dialogs of the kinds it was registered for, modally, on the calling
// thread. Implementations answer {0} for what they cannot show.
class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual DialogAnswer Show(const DialogRequest& request) = 0;
};

// ShowDialog: shows `request` and returns its answer. The scripted responder answers when one is
// installed; otherwise, when a display is usable (display.h), the service registered for the kind
// or, for the platform's kinds, the platform's windowing side shows it. Returns {0} when no
// dialog could be shown.
DialogAnswer ShowDialog(const DialogRequest& request);

// RegisterDialogService: makes `service` show requests of `kind` (replacing an earlier one). The
// service is not owned and must stay alive until it is unregistered; it is asked only when a
// display is usable and checks itself that it can show windows on the calling thread
// (WindowsAvailable, display.h), answering {0} when not.
void RegisterDialogService(std::string_view kind, DialogService* service);

// UnregisterDialogService: removes the service of `kind`, if any.
void UnregisterDialogService(std::string_view kind);

}  // namespace platform::ui
