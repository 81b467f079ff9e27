// HandBackChannel: how the exchange's worker runs its hand-backs on the dialog's thread and
// waits for each, and how a closing dialog refuses them and releases a waiting worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui/event_loop.h"

namespace tarvelo {

class HandBackChannel {
 public:
  // A channel into the loop behind `poster` (may be null: every Send is refused).
  explicit HandBackChannel(std::shared_ptr<platform::ui::LoopPoster> poster);

  // Send: runs `task` on the loop's thread and waits until it has run or will never run (the
  // channel was closed, or the loop refused or dropped the task). True when it ran. Only from a
  // thread other than the loop's.
  bool Send(std::function<void()> task);

  // Close: from now on tasks are refused, queued ones do nothing when their turn comes, and a
  // waiting Send returns. Only on the loop's thread (or when no loop runs any more).
  void Close();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };

  std::shared_ptr<platform::ui::LoopPoster> poster_;
  std::shared_ptr<State> state_;
};

}  // namespace tarvelo
