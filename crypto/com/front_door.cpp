// The front doors' process-wide lock and the clean start of each outside call.
#include "crypto/com/front_door.h"

#include "platform/com/apartment_lock.h"
#include "platform/sys/last_error.h"

namespace vardec {
namespace {

// How deep the lock's owner is inside front doors. Changed only by the thread holding the
// (recursive) lock, so it needs no thread-local slot: when a thread takes the lock first, it is 0.
// A client holding the lock across its calls is outside every door: each of its calls is an
// outermost door and starts clean.
int door_depth = 0;

}  // namespace

FrontDoor::FrontDoor() : lock_(platform::com::ApartmentLock()) {
  if (door_depth++ == 0) SetLastError(0);
}

FrontDoor::~FrontDoor() { --door_depth; }

}  // namespace vardec
