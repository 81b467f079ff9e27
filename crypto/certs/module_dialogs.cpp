// Loading the window side of the module's small dialogs.
#include "crypto/certs/module_dialogs.h"

#include <memory>
#include <mutex>

#include "crypto/certs/cert_dialogs.h"
#include "platform/sys/last_error.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/display.h"
#include "platform/ui/ui_library.h"

namespace vardec {

void LoadModuleDialogs() {
  static std::once_flag once;
  if (!platform::ui::WindowsAvailable()) return;
  std::call_once(once, [] {
    // A library that cannot be loaded only means no windows (the no-dialog path); the caller's
    // platform error stays as it was.
    const DWORD kept = GetLastError();
    struct Restore {
      DWORD code;
      ~Restore() { SetLastError(code); }
    } restore{kept};
    static std::unique_ptr<platform::ui::UiLibrary> library = platform::ui::LoadUiLibrary(
        reinterpret_cast<const void*>(&LoadModuleDialogs), certs::kCryptoUiLibrary);
    if (!library) return;
    auto* entry = library->Entry<platform::ui::DialogService*()>(kModuleDialogsEntry);
    platform::ui::DialogService* service = entry != nullptr ? entry() : nullptr;
    if (service == nullptr) return;
    for (std::string_view kind : {kSignVerDialog, kDefaultOptionsDialog, kNoCertDialog,
                                  kFileNameDialog}) {
      platform::ui::RegisterDialogService(kind, service);
    }
  });
}

}  // namespace vardec
