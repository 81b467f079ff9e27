// The application object the windowing side works under: the host program's, or one of ours.
#pragma once

namespace platform::ui::qt {

// EnsureApplication: creates the application object when the process has none (it then lives
// as long as the process) and reports whether widgets can be used on the calling thread: there
// is a widget application and this is its thread.
bool EnsureApplication();

}  // namespace platform::ui::qt
