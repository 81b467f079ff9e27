// The process-wide scripted responder and the recording, queue-driven ScriptedDialogs.
#include "platform/ui/scripted_responder.h"

#include <utility>

#include "platform/ui/dialog_service_internal.h"

namespace platform::ui {
namespace {

// Guards g_responder. The setter and the reader both lock it, so installing and asking can happen
// on any thread.
std::mutex g_responder_mutex;
DialogResponder g_responder;

}  // namespace

DialogResponder SetScriptedResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> lock(g_responder_mutex);
  // Swaps under the lock and hands back the old responder, so a caller can put it back later, as
  // ScriptedDialogs' destructor does.
  return std::exchange(g_responder, std::move(responder));
}

namespace internal {

// Returns a copy taken under the lock. The caller runs that copy after the lock is released, and a
// responder replaced meanwhile does not affect a call already under way.
DialogResponder CurrentResponder() {
  std::lock_guard<std::mutex> lock(g_responder_mutex);
  return g_responder;
}

}  // namespace internal

ScriptedDialogs::ScriptedDialogs(DialogAnswer fallback) : fallback_(std::move(fallback)) {
  // The lambda captures this, so the object must stay at one address. Copying is deleted, and the
  // declared destructor keeps a move from being generated. The displaced responder is kept for the
  // destructor.
  previous_ = SetScriptedResponder([this](const DialogRequest& request) { return Answer(request); });
}

// Restores what was installed before construction, so nested instances unwind in reverse order of
// creation.
ScriptedDialogs::~ScriptedDialogs() { SetScriptedResponder(std::move(previous_)); }

void ScriptedDialogs::Queue(DialogAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(answer));
}

void ScriptedDialogs::QueueResult(INT_PTR result) {
  DialogAnswer answer;
  answer.result = result;
  Queue(std::move(answer));
}

std::vector<DialogRequest> ScriptedDialogs::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Records every request, even those answered by the fallback. Answers leave the queue front first,
// so the first queued answers the first request. For example, with one queued answer, three
// requests get it, then the fallback twice.
DialogAnswer ScriptedDialogs::Answer(const DialogRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  if (answers_.empty()) return fallback_;
  DialogAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

}  // namespace platform::ui
