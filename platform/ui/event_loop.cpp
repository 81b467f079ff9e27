// CreateEventLoop: the windowing side's loop where it can run, the std-only loop elsewhere.
#include "platform/ui/event_loop.h"

#include "platform/ui/platform_qt_side.h"
#include "platform/ui/std_event_loop.h"

namespace platform::ui {

std::unique_ptr<EventLoop> CreateEventLoop(LoopKind kind) {
  if (kind == LoopKind::kDefault) {
    if (const PlatformQtSide* qt = PlatformQtOnThisThread()) {
      if (EventLoop* loop = qt->new_event_loop()) return std::unique_ptr<EventLoop>(loop);
    }
  }
  return std::make_unique<StdEventLoop>();
}

}  // namespace platform::ui
