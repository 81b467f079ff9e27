// The windowing library's entry point of the module's small dialogs.
#include "crypto/certs/module_dialogs.h"
#include "crypto/ui/module_dialogs_qt.h"

extern "C" __attribute__((visibility("default"))) platform::ui::DialogService*
vardec_module_dialogs() {
  static vardec::ui::ModuleDialogsService service;
  return &service;
}
