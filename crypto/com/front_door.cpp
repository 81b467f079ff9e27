// The front doors' process-wide lock.
#include "crypto/com/front_door.h"

namespace vardec {

std::recursive_mutex& FrontDoorMutex() {
  // Never destroyed: a door may still be entered while the module's statics are torn down.
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

}  // namespace vardec
