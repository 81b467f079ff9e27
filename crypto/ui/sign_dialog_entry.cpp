// The windowing library's entry point of the create operation's confirmation window.
#include "crypto/ui/sign_dialog_qt.h"

extern "C" __attribute__((visibility("default"))) platform::ui::DialogService*
vardec_sign_dialog() {
  static vardec::ui::SignDialogService service;
  return &service;
}
