// The exported entry point of the module's windowing library; everything else stays hidden.
#include <type_traits>

#include "crypto/certs/cert_dialogs.h"
#include "crypto/ui/cert_dialogs_qt.h"

extern "C" __attribute__((visibility("default"))) platform::ui::DialogService*
vardec_cert_dialogs() {
  static vardec::ui::CertDialogService service;
  return &service;
}
