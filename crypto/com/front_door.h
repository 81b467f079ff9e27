// The lock every front door of the crypto module (COM entries, exported functions, plug-in entry
// points) holds while it runs, so the one engine sees one caller at a time.
#pragma once

#include <mutex>

namespace vardec {

// FrontDoorMutex: the process-wide recursive mutex (a door may call another door).
std::recursive_mutex& FrontDoorMutex();

// FrontDoor: holds FrontDoorMutex for its scope.
class FrontDoor {
 public:
  FrontDoor() : lock_(FrontDoorMutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace vardec
