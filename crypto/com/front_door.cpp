// The front doors' process-wide lock.
#include "crypto/com/front_door.h"

namespace vardec {

std::recursive_mutex& FrontDoorMutex() {
  // Built on first use; it goes with the module's statics when the module unloads.
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace vardec
