// The entry points of the platform's windowing side (a separately loaded library), shared by
// the logic side that looks them up and the windowing side that exports them.
#pragma once

#include "platform/ui/dialog_service.h"
#include "platform/ui/event_loop.h"

namespace platform::ui {

inline constexpr const char* kPlatformQtLibrary = "libnodrim_platform_qt.so";

// "nodrim_qt_open": makes windows usable on the calling thread, creating the application object
// when the host program has none. 1 when dialogs can be shown on this thread, else 0.
inline constexpr const char* kQtOpenEntry = "nodrim_qt_open";
using QtOpenFn = int();

// "nodrim_qt_dialogs": the service that shows the platform's own dialog kinds (never null;
// lives as long as the process).
inline constexpr const char* kQtDialogsEntry = "nodrim_qt_dialogs";
using QtDialogsFn = DialogService*();

// "nodrim_qt_new_event_loop": a new event loop of the windowing side bound to the calling
// thread, owned by the caller; null when windows are not usable on this thread.
inline constexpr const char* kQtNewEventLoopEntry = "nodrim_qt_new_event_loop";
using QtNewEventLoopFn = EventLoop*();

}  // namespace platform::ui
