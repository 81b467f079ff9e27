// The exported entry points of the platform's windowing side; everything else stays hidden.
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_dialog_service.h"
#include "platform/ui/qt/qt_event_loop.h"
#include "platform/ui/qt_side_abi.h"

#include <type_traits>

#define NODRIM_QT_EXPORT extern "C" __attribute__((visibility("default")))

NODRIM_QT_EXPORT int nodrim_qt_open() { return platform::ui::qt::EnsureApplication() ? 1 : 0; }

NODRIM_QT_EXPORT platform::ui::DialogService* nodrim_qt_dialogs() {
  static platform::ui::qt::QtDialogService service;
  return &service;
}

NODRIM_QT_EXPORT platform::ui::EventLoop* nodrim_qt_new_event_loop() {
  if (!platform::ui::qt::EnsureApplication()) return nullptr;
  return new platform::ui::qt::QtEventLoop();
}

// The entries must match the types the logic side looks them up as.
static_assert(std::is_same_v<decltype(nodrim_qt_open), platform::ui::QtOpenFn>);
static_assert(std::is_same_v<decltype(nodrim_qt_dialogs), platform::ui::QtDialogsFn>);
static_assert(std::is_same_v<decltype(nodrim_qt_new_event_loop), platform::ui::QtNewEventLoopFn>);
