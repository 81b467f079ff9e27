// The std-only event loop: a mutex, a condition variable and a timer queue. Used for hidden work
// and wherever no windowing side is usable. Timers fire in order of due time, then of creation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/event_loop.h"
#include "platform/ui/modal_runs.h"

namespace platform::ui {

// LoopClock: the time source of a StdEventLoop. The default one is the steady clock; tests
// substitute a manual one so timer order is exact and no test waits for real time.
class LoopClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual TimePoint Now() = 0;
  // WaitUntil: blocks on `cv` with `lock` held until notified or `deadline` has passed
  // (TimePoint::max(): until notified). Spurious returns are allowed.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) = 0;
};

// SteadyLoopClock: real time.
class SteadyLoopClock final : public LoopClock {
 public:
  TimePoint Now() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override;
};

// ManualLoopClock: time moves only when told, or when the loop waits for a timer (it jumps to the
// deadline at once). Waits without a deadline block for real until notified.
class ManualLoopClock final : public LoopClock {
 public:
  TimePoint Now() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override;
  // Advance: moves the time on by `delta` (as if the loop's thread had been busy that long).
  void Advance(std::chrono::milliseconds delta);
  // Elapsed: time moved on since the clock was made.
  std::chrono::milliseconds Elapsed();

 private:
  std::mutex mutex_;
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
  const TimePoint start_ = now_;
};

class StdEventLoop final : public EventLoop, private LoopPoster::Sink {
 public:
  // The loop is bound to the calling thread; `clock` (not owned, null: real time) must outlive it.
  explicit StdEventLoop(LoopClock* clock = nullptr);
  ~StdEventLoop() override;
  StdEventLoop(const StdEventLoop&) = delete;
  StdEventLoop& operator=(const StdEventLoop&) = delete;

  bool Post(Task task) override;
  std::shared_ptr<LoopPoster> Poster() override;
  TimerId SetTimer(std::chrono::milliseconds interval, TimerMode mode, Task callback) override;
  bool KillTimer(TimerId id) override;
  INT_PTR RunModal() override;
  void EndModal(INT_PTR result) override;

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    TimerMode mode;
    std::shared_ptr<Task> callback;  // shared so a running callback survives its own kill
    LoopClock::TimePoint due;
  };
  void Enqueue(Task task) override;
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_; }
  // RunOne: runs one posted task or one due timer, else waits; the caller re-checks its run.
  void RunOne();

  const std::thread::id thread_;
  SteadyLoopClock steady_clock_;
  LoopClock* clock_;
  std::shared_ptr<LoopPoster> poster_;

  std::mutex mutex_;  // guards tasks_ (filled from any thread)
  std::condition_variable wake_;
  std::deque<Task> tasks_;

  // Loop-thread state. Timers are ordered by id, and ids grow with creation.
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_id_ = 1;
  ModalRuns runs_;
};

}  // namespace platform::ui
