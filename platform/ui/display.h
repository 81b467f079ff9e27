// Whether windows can be shown at all in this process.
#pragma once

namespace platform::ui {

// DisplayAvailable: true when DISPLAY or WAYLAND_DISPLAY names a display, or when
// QT_QPA_PLATFORM asks explicitly for the offscreen platform (as tests do). Read on every call.
bool DisplayAvailable();

}  // namespace platform::ui
