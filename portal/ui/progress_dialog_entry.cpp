// The entry point of the portal's windowing library.
#include "portal/exchange/progress_window.h"
#include "portal/ui/progress_dialog_qt.h"

extern "C" __attribute__((visibility("default"))) tarvelo::ProgressWindow*
tarvelo_ui_new_progress_window(tarvelo::ProgressWindowEvents* events) {
  if (events == nullptr) return nullptr;
  return new tarvelo::ui::ProgressDialog(events);
}
