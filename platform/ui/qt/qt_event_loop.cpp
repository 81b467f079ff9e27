// QtEventLoop: tasks and timers are delivered by whichever event loop runs on the thread, so
// they keep flowing inside nested dialogs.
#include "platform/ui/qt/qt_event_loop.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace platform::ui::qt {

QtEventLoop::QtEventLoop()
    : thread_(QThread::currentThread()),
      receiver_(new QObject()),
      poster_(std::make_shared<LoopPoster>(static_cast<LoopPoster::Sink*>(this))) {}

QtEventLoop::~QtEventLoop() {
  poster_->Detach();
  // Deleting the receiver deletes its timers and discards tasks still queued for it.
  delete receiver_;
}

bool QtEventLoop::OnLoopThread() const { return QThread::currentThread() == thread_; }

bool QtEventLoop::Post(Task task) { return poster_->Post(std::move(task)); }

std::shared_ptr<LoopPoster> QtEventLoop::Poster() { return poster_; }

void QtEventLoop::Enqueue(Task task) {
  // Thread-safe; the poster's lock keeps the receiver alive for the duration.
  QMetaObject::invokeMethod(receiver_, std::move(task), Qt::QueuedConnection);
}

TimerId QtEventLoop::SetTimer(std::chrono::milliseconds interval, TimerMode mode,
                              Task callback) {
  if (!OnLoopThread()) return 0;
  const auto floor = mode == TimerMode::kRepeating ? std::chrono::milliseconds(1)
                                                   : std::chrono::milliseconds(0);
  interval = std::max(interval, floor);
  const TimerId id = next_timer_id_++;
  auto* timer = new QTimer(receiver_);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(mode == TimerMode::kOneShot);
  timer->setInterval(interval);
  auto shared = std::make_shared<Task>(std::move(callback));
  const bool one_shot = mode == TimerMode::kOneShot;
  QObject::connect(timer, &QTimer::timeout, receiver_, [this, id, shared, one_shot] {
    if (one_shot) DropTimer(id);
    (*shared)();  // `shared` is held by this call, so the callback may kill its own timer
  });
  timers_.emplace(id, timer);
  timer->start();
  return id;
}

void QtEventLoop::DropTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

bool QtEventLoop::KillTimer(TimerId id) {
  if (!OnLoopThread() || timers_.count(id) == 0) return false;
  DropTimer(id);
  return true;
}

INT_PTR QtEventLoop::RunModal() {
  if (!OnLoopThread()) return -1;
  return runs_.Enter([](ModalRuns::Run& run) {
    QEventLoop loop;
    run.stop = [&loop] { loop.exit(0); };
    loop.exec(QEventLoop::AllEvents);
  });
}

void QtEventLoop::EndModal(INT_PTR result) {
  if (OnLoopThread()) runs_.End(result);
}

}  // namespace platform::ui::qt
