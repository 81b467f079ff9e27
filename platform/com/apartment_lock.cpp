// The one lock of the apartment-threaded servers of the process.
#include "platform/com/apartment_lock.h"

namespace platform::com {

std::recursive_mutex& ApartmentLock() {
  // Never destroyed: a thread still inside a call at exit finds it whole.
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace platform::com
