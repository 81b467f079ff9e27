// The windowing side's event loop: QEventLoop for modal runs, QTimer for timers, queued
// invocations for posted tasks.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/event_loop.h"
#include "platform/ui/modal_runs.h"

class QEventLoop;
class QObject;
class QThread;
class QTimer;

namespace platform::ui::qt {

class QtEventLoop final : public EventLoop, private LoopPoster::Sink {
 public:
  // Bound to the calling thread, which must be the application's thread.
  QtEventLoop();
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  bool Post(Task task) override;
  std::shared_ptr<LoopPoster> Poster() override;
  TimerId SetTimer(std::chrono::milliseconds interval, TimerMode mode, Task callback) override;
  bool KillTimer(TimerId id) override;
  INT_PTR RunModal() override;
  void EndModal(INT_PTR result) override;

 private:
  void Enqueue(Task task) override;
  bool OnLoopThread() const;
  void DropTimer(TimerId id);

  QThread* const thread_;
  QObject* receiver_;  // owned; parent of the timers, target of posted tasks
  std::shared_ptr<LoopPoster> poster_;
  std::map<TimerId, QTimer*> timers_;
  TimerId next_timer_id_ = 1;
  ModalRuns runs_;
};

}  // namespace platform::ui::qt
