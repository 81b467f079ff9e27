// Finding the dialog's window in the portal's windowing library beside this module.
#include "portal/exchange/progress_window.h"

#include <mutex>

#include "platform/ui/display.h"
#include "platform/ui/ui_library.h"

namespace tarvelo {

namespace {

// The entry of the windowing library, looked up once; null when it is not there.
NewProgressWindowFn* NewWindowEntry() {
  static std::once_flag once;
  static NewProgressWindowFn* entry = nullptr;
  std::call_once(once, [] {
    // Windowing libraries stay mapped for the life of the process, so the entry stays valid.
    std::unique_ptr<platform::ui::UiLibrary> library = platform::ui::LoadUiLibrary(
        reinterpret_cast<const void*>(&CreateProgressWindow), kProgressWindowLibrary);
    if (library != nullptr) entry = library->Entry<NewProgressWindowFn>(kNewProgressWindowEntry);
  });
  return entry;
}

}  // namespace

std::unique_ptr<ProgressWindow> CreateProgressWindow(ProgressWindowEvents* events) {
  if (events == nullptr || !platform::ui::WindowsAvailable()) return nullptr;
  NewProgressWindowFn* entry = NewWindowEntry();
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<ProgressWindow>(entry(events));
}

}  // namespace tarvelo
