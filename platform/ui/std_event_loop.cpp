// The std-only event loop: posted tasks first (in order), then the earliest due timer.
#include "platform/ui/std_event_loop.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

LoopClock::TimePoint SteadyLoopClock::Now() { return std::chrono::steady_clock::now(); }

void SteadyLoopClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                TimePoint deadline) {
  // TimePoint::max() means no timer is due, so only a notify can end the wait and no far deadline
  // is passed to wait_until.
  if (deadline == TimePoint::max()) {
    cv.wait(lock);
  } else {
    cv.wait_until(lock, deadline);
  }
}

LoopClock::TimePoint ManualLoopClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ManualLoopClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                TimePoint deadline) {
  if (deadline == TimePoint::max()) {
    cv.wait(lock);  // nothing is due: only another thread can wake the loop
    return;
  }
  // Nothing sleeps: time jumps to the deadline and the wait returns at once; max keeps the clock
  // from going back if Advance already moved it further.
  std::lock_guard<std::mutex> guard(mutex_);
  now_ = std::max(now_, deadline);
}

void ManualLoopClock::Advance(std::chrono::milliseconds delta) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += delta;
}

std::chrono::milliseconds ManualLoopClock::Elapsed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
}

// A null clock selects the loop's own steady_clock_; the poster gets this loop as its sink, so its
// posts end up in Enqueue.
StdEventLoop::StdEventLoop(LoopClock* clock)
    : thread_(std::this_thread::get_id()),
      clock_(clock != nullptr ? clock : &steady_clock_),
      poster_(std::make_shared<LoopPoster>(static_cast<LoopPoster::Sink*>(this))) {}

// Detached first, so the shared poster, which holders may keep past the loop, stops handing tasks
// to this sink.
StdEventLoop::~StdEventLoop() { poster_->Detach(); }

bool StdEventLoop::Post(Task task) { return poster_->Post(std::move(task)); }

std::shared_ptr<LoopPoster> StdEventLoop::Poster() { return poster_; }

void StdEventLoop::Enqueue(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

TimerId StdEventLoop::SetTimer(std::chrono::milliseconds interval, TimerMode mode,
                               Task callback) {
  if (!OnLoopThread()) return 0;
  // A repeating timer needs a positive period, or it would fire without end at one instant.
  const auto floor = mode == TimerMode::kRepeating ? std::chrono::milliseconds(1)
                                                   : std::chrono::milliseconds(0);
  // Example: a repeating timer set to 0 ms gets 1 ms and is due at now + 1; a one-shot at 0 ms is
  // due at once.
  interval = std::max(interval, floor);
  const TimerId id = next_timer_id_++;
  timers_.emplace(id, Timer{interval, mode, std::make_shared<Task>(std::move(callback)),
                            clock_->Now() + interval});
  return id;
}

bool StdEventLoop::KillTimer(TimerId id) {
  if (!OnLoopThread()) return false;
  return timers_.erase(id) == 1;
}

INT_PTR StdEventLoop::RunModal() {
  if (!OnLoopThread()) return -1;
  return runs_.Enter([this](const ModalRuns::Run& run) {
    while (!run.ended) RunOne();
  });
}

void StdEventLoop::EndModal(INT_PTR result) {
  if (OnLoopThread()) runs_.End(result);
}

void StdEventLoop::RunOne() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
  }
  // Run outside mutex_ so the task may itself Post; posted tasks always go before any due timer.
  if (task) {
    task();
    return;
  }

  // The earliest timer: by due time, then by id (ids grow with creation).
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // Strict < keeps the first timer seen on ties, and the map iterates by ascending id, so the
    // older timer wins.
    if (next == timers_.end() || it->second.due < next->second.due) next = it;
  }
  const LoopClock::TimePoint now = clock_->Now();
  if (next != timers_.end() && next->second.due <= now) {
    // Copied before any erase so the callback stays alive while it runs, even if it kills its own
    // timer.
    std::shared_ptr<Task> callback = next->second.callback;
    if (next->second.mode == TimerMode::kOneShot) {
      timers_.erase(next);
    } else {
      // Keep the period; ticks missed while the thread was busy are dropped, not fired in a burst.
      Timer& timer = next->second;
      timer.due += timer.interval;
      // Example: period 50, due 100, thread busy until 235: due becomes 150, still past, so it is
      // reset to 285 and one tick fires at 235 instead of three.
      if (timer.due <= now) timer.due = now + timer.interval;
    }
    (*callback)();
    return;
  }

  std::unique_lock<std::mutex> lock(mutex_);
  // Re-checked under the lock: a post made after the first check could otherwise be slept through,
  // its notify having come before the wait.
  if (!tasks_.empty()) return;
  // Returns on any wake, due timer or spurious; RunModal's loop re-checks its end and calls RunOne
  // again.
  clock_->WaitUntil(wake_, lock,
                    next != timers_.end() ? next->second.due : LoopClock::TimePoint::max());
}

}  // namespace platform::ui
