// The process-wide lock that stands in for the apartment of the in-process servers whose objects
// share one state (the crypto module's engine): their entries hold it while they run, so calls
// from different threads never overlap, and a client whose calls belong together (configure,
// then act, then read the results) holds it across them, so no other thread's call runs between.
#pragma once

#include <mutex>

namespace platform::com {

// ApartmentLock: the process-wide recursive mutex, one per process (it lives in the shared
// platform library, which every module links): an entry may call another entry, and a client
// holding it calls entries.
std::recursive_mutex& ApartmentLock();

// ApartmentLockGuard: holds ApartmentLock for its scope. Whoever holds it must not wait for
// another thread (a hand-back, a join), since that thread may be waiting for the lock.
class ApartmentLockGuard {
 public:
  ApartmentLockGuard() : lock_(ApartmentLock()) {}
  ApartmentLockGuard(const ApartmentLockGuard&) = delete;
  ApartmentLockGuard& operator=(const ApartmentLockGuard&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace platform::com
