// The front doors' process-wide lock and the clean start of each outside call.
#include "crypto/com/front_door.h"

#include "platform/sys/last_error.h"

namespace vardec {
namespace {

thread_local int t_door_depth = 0;

}  // namespace

std::recursive_mutex& FrontDoorMutex() {
  // Built on first use; it goes with the module's statics when the module unloads.
  static std::recursive_mutex mutex;
  return mutex;
}

FrontDoor::FrontDoor() : lock_(FrontDoorMutex()) {
  if (t_door_depth++ == 0) SetLastError(0);
}

FrontDoor::~FrontDoor() { --t_door_depth; }

}  // namespace vardec
