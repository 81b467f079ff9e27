// The worker's hand-backs: posted to the dialog's loop, waited for, refused once closed.
#include "portal/exchange/hand_back.h"

#include <utility>

namespace tarvelo {

namespace {

// Kept alive only by the queued task: when the task has run, or was dropped unrun with a loop
// that went away, the waiting worker is told.
class Finished {
 public:
  Finished(std::shared_ptr<std::mutex> mutex, std::shared_ptr<std::condition_variable> changed,
           std::shared_ptr<bool> flag)
      : mutex_(std::move(mutex)), changed_(std::move(changed)), flag_(std::move(flag)) {}
  ~Finished() {
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      *flag_ = true;
    }
    changed_->notify_all();
  }
  Finished(const Finished&) = delete;
  Finished& operator=(const Finished&) = delete;

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<std::condition_variable> changed_;
  std::shared_ptr<bool> flag_;
};

}  // namespace

HandBackChannel::HandBackChannel(std::shared_ptr<platform::ui::LoopPoster> poster)
    : poster_(std::move(poster)), state_(std::make_shared<State>()) {}

bool HandBackChannel::Send(std::function<void()> task) {
  if (poster_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closed) return false;
  }
  // The flags live beside the state so Finished can reach them after Send has returned.
  std::shared_ptr<std::mutex> mutex(state_, &state_->mutex);
  std::shared_ptr<std::condition_variable> changed(state_, &state_->changed);
  auto finished_flag = std::make_shared<bool>(false);
  auto ran = std::make_shared<bool>(false);
  {
    auto finished = std::make_shared<Finished>(mutex, changed, finished_flag);
    auto state = state_;
    poster_->Post([state, ran, finished, task = std::move(task)] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed) return;
      }
      task();
      std::lock_guard<std::mutex> lock(state->mutex);
      *ran = true;
    });
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *finished_flag || state_->closed; });
  return *ran;
}

void HandBackChannel::Close() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

}  // namespace tarvelo
