// Whether windows can be shown at all in this process.
#pragma once

namespace platform::ui {

// DisplayAvailable: true when DISPLAY or WAYLAND_DISPLAY names a display, or when
// QT_QPA_PLATFORM asks explicitly for the offscreen platform (as tests do). Read on every call.
bool DisplayAvailable();

// WindowsAvailable: true when dialogs can be shown on the calling thread: a display is usable, the
// platform's windowing side is loaded and the application object exists (it is made when the
// host program has none) with this thread as its own. A module calls it before it loads and uses
// its own windowing library.
bool WindowsAvailable();

}  // namespace platform::ui
