// A stand-in for the user: when installed, it receives every dialog request instead of any
// window and returns the answer, so logic runs and is tested without a display.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ui/dialog_service.h"

namespace platform::ui {

using DialogResponder = std::function<DialogAnswer(const DialogRequest&)>;

// SetScriptedResponder: installs `responder` for the whole process (an empty function removes
// it). Returns the responder that was installed before. Thread-safe; the responder runs on the
// thread that asks, outside any lock of the platform.
DialogResponder SetScriptedResponder(DialogResponder responder);

// ScriptedDialogs: installs itself as the responder for its lifetime (restoring the previous one
// afterwards), answers requests from a queue of scripted answers (falling back to a default
// answer when the queue is empty) and records every request it saw, in order.
class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(DialogAnswer fallback = {});
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // Queue: the next request is answered with `answer`.
  void Queue(DialogAnswer answer);
  // QueueResult: the next request is answered with `result` and nothing else.
  void QueueResult(INT_PTR result);
  // Requests: a copy of every request seen so far, oldest first.
  std::vector<DialogRequest> Requests() const;

 private:
  DialogAnswer Answer(const DialogRequest& request);

  mutable std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
  DialogAnswer fallback_;
  std::vector<DialogRequest> requests_;
  DialogResponder previous_;
};

}  // namespace platform::ui
