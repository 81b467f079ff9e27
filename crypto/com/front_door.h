// The lock every front door of the crypto module (COM entries, exported functions, plug-in entry
// points) holds while it runs, so the one engine sees one caller at a time, and the start of a
// call, where no platform error of an earlier call may remain. The lock is the platform's
// apartment lock, so a client that holds it across a sequence of calls keeps other threads'
// calls out of the sequence.
#pragma once

#include <mutex>

#include "crypto/engine/network_deadline.h"

namespace vardec {

// FrontDoor: holds the platform's process-wide recursive apartment lock for its scope (a door
// may call another door). The outermost door of a thread clears the thread's platform error, so
// a result never comes from an earlier call; a door entered from inside another keeps the error
// of the call in progress. Each outermost door is one call with one network budget.
class FrontDoor {
 public:
  FrontDoor();
  ~FrontDoor();
  FrontDoor(const FrontDoor&) = delete;
  FrontDoor& operator=(const FrontDoor&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
  NetworkCallScope network_budget_;  // inside the lock: the budget is the lock holder's
};

}  // namespace vardec
