// Loading the platform's windowing side once per process.
#include "platform/ui/platform_qt_side.h"

#include <mutex>

#include "platform/ui/display.h"
#include "platform/ui/ui_library.h"

namespace platform::ui {
namespace {

// Loads the library beside the module this function was linked into; null when it is missing
// or lacks an entry. The result is kept for the life of the process.
const PlatformQtSide* LoadOnce() {
  static const PlatformQtSide* side = [] () -> const PlatformQtSide* {
    std::unique_ptr<UiLibrary> library =
        LoadUiLibrary(reinterpret_cast<const void*>(&LoadOnce), kPlatformQtLibrary);
    if (library == nullptr) return nullptr;
    auto* open = library->Entry<QtOpenFn>(kQtOpenEntry);
    auto* dialogs = library->Entry<QtDialogsFn>(kQtDialogsEntry);
    auto* new_loop = library->Entry<QtNewEventLoopFn>(kQtNewEventLoopEntry);
    if (open == nullptr || dialogs == nullptr || new_loop == nullptr) return nullptr;
    return new PlatformQtSide{open, dialogs(), new_loop};
  }();
  return side;
}

}  // namespace

const PlatformQtSide* PlatformQtOnThisThread() {
  if (!DisplayAvailable()) return nullptr;
  const PlatformQtSide* side = LoadOnce();
  if (side == nullptr || side->open() != 1) return nullptr;
  return side;
}

bool WindowsAvailable() { return PlatformQtOnThisThread() != nullptr; }

}  // namespace platform::ui
