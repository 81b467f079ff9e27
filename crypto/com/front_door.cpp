// The front doors' process-wide lock and the clean start of each outside call.
#include "crypto/com/front_door.h"

#include "platform/sys/last_error.h"

namespace vardec {
namespace {

// How deep the lock's owner is inside front doors. Changed only by the thread holding the
// (recursive) lock, so it needs no thread-local slot: when a thread takes the lock first, it is 0.
int door_depth = 0;

}  // namespace

std::recursive_mutex& FrontDoorMutex() {
  // Built on first use; it goes with the module's statics when the module unloads.
  static std::recursive_mutex mutex;
  return mutex;
}

FrontDoor::FrontDoor() : lock_(FrontDoorMutex()) {
  if (door_depth++ == 0) SetLastError(0);
}

FrontDoor::~FrontDoor() { --door_depth; }

}  // namespace vardec
