// The windowing library's entry point of the provider selection window.
#include "crypto/ui/csp_dialog_qt.h"

extern "C" __attribute__((visibility("default"))) platform::ui::DialogService*
vardec_csp_dialog() {
  static vardec::ui::CspDialogService service;
  return &service;
}
