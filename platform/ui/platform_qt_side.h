// The logic side's handle on the platform's windowing side: loaded on first need, only when a
// display can be used, from beside the module that holds the platform.
#pragma once

#include "platform/ui/qt_side_abi.h"

namespace platform::ui {

struct PlatformQtSide {
  QtOpenFn* open;
  DialogService* dialogs;
  QtNewEventLoopFn* new_event_loop;
};

// PlatformQtOnThisThread: the windowing side, when a display can be used, the library loads and
// windows can be shown on the calling thread; else null.
const PlatformQtSide* PlatformQtOnThisThread();

}  // namespace platform::ui
