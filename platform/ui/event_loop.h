// The modal event loop that dialogs run in: tasks posted from any thread, one-shot and repeating
// timers, and modal runs that end with a result. Two implementations: a std-only one
// (std_event_loop.h) and the windowing side's (CreateEventLoop picks).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/ui/window_types.h"

namespace platform::ui {

using Task = std::function<void()>;
using TimerId = std::uint64_t;  // 0 is never a valid timer

enum class TimerMode { kOneShot, kRepeating };

// LoopPoster: a thread-safe way into one loop's task queue that may outlive the loop. Workers
// hold it; once the loop is gone Post refuses instead of reaching a dead loop.
class LoopPoster {
 public:
  // The part of a loop that accepts tasks from any thread.
  class Sink {
   public:
    virtual void Enqueue(Task task) = 0;

   protected:
    ~Sink() = default;
  };

  explicit LoopPoster(Sink* sink) : sink_(sink) {}

  // Post: queues `task` on the loop's thread. False (task dropped) when the loop is gone.
  bool Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_ == nullptr) return false;
    sink_->Enqueue(std::move(task));
    return true;
  }

  // Detach: called by the loop as it goes; later posts are refused.
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Sink* sink_;
};

// EventLoop: bound to the thread that created it. Post and Poster may be called from any thread;
// everything else only on the loop's thread (elsewhere it fails as documented). Tasks and timer
// callbacks run only on the loop's thread, while a modal run (of this loop or, for the windowing
// side, any loop of that thread) is active. Destroy it on its thread, outside its own runs.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Post: queues `task`; tasks run in the order they were posted. False when refused.
  virtual bool Post(Task task) = 0;

  // Poster: a handle for other threads that stays safe after the loop is destroyed.
  virtual std::shared_ptr<LoopPoster> Poster() = 0;

  // SetTimer: calls `callback` after `interval` (and then every `interval` for kRepeating)
  // until killed. Returns a new timer id, or 0 off the loop's thread.
  virtual TimerId SetTimer(std::chrono::milliseconds interval, TimerMode mode, Task callback) = 0;

  // KillTimer: stops timer `id`; it does not fire again (even when already due). False when no
  // such timer is running or off the loop's thread.
  virtual bool KillTimer(TimerId id) = 0;

  // RunModal: runs tasks and timers until EndModal, and returns the result given to it. Runs
  // nest: a task may start another run, which EndModal ends first. -1 off the loop's thread.
  virtual INT_PTR RunModal() = 0;

  // EndModal: ends the innermost active run with `result` once the current task returns. With
  // no run active, the next RunModal returns `result` at once. Ignored off the loop's thread.
  virtual void EndModal(INT_PTR result) = 0;
};

// SendToLoop: runs `task` on the loop behind `poster` and waits until it has run, the way a
// worker hands results back while it waits. True when the task ran; false when the loop refused
// it or was destroyed before running it (the waiting thread is then released). Never call it from
// the loop's own thread, nor while that thread waits for the caller (e.g. joins it).
inline bool SendToLoop(LoopPoster& poster, Task task) {
  // The promise lives in the queued task: a loop that drops the task unrun breaks it, which
  // wakes the waiting thread instead of leaving it blocked for ever.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  // Only the task may hold the promise, or nothing could break it.
  if (!poster.Post([done = std::move(done), task = std::move(task)] {
        task();
        done->set_value();
      })) {
    return false;
  }
  try {
    ran.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

// LoopKind: which implementation CreateEventLoop builds.
enum class LoopKind {
  kDefault,  // the windowing side's loop when it is usable on this thread, else the std one
  kStd,      // always the std-only loop (hidden work, no windows)
};

// CreateEventLoop: a new loop bound to the calling thread. Never null.
std::unique_ptr<EventLoop> CreateEventLoop(LoopKind kind = LoopKind::kDefault);

}  // namespace platform::ui
