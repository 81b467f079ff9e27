// The slow name lookups of the preloaded shim (slow_lookup_shim.c), for tests of how long a
// call waits for its resolver. Test programs that use it are run with the shim preloaded
// (nodrim_add_test's PRELOAD_SLOW_LOOKUP).
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <string>

namespace testing_support {

// kSlowLookupHost: a name that only the armed shim resolves (to 127.0.0.1).
inline constexpr const char* kSlowLookupHost = "slow-lookup.nodrim.test";

// SlowLookups: from now on the lookup of kSlowLookupHost answers after `delay`; false when the
// shim is not preloaded into this process.
inline bool SlowLookups(std::chrono::milliseconds delay) {
  using SetFn = void (*)(const char*, long);
  auto* set = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "nodrim_slow_lookup_set"));
  if (set == nullptr) return false;
  set(kSlowLookupHost, static_cast<long>(delay.count()));
  return true;
}

// SlowLookupsBegun: how many lookups of kSlowLookupHost have begun; -1 without the shim.
inline long SlowLookupsBegun() {
  using BegunFn = long (*)();
  auto* begun = reinterpret_cast<BegunFn>(::dlsym(RTLD_DEFAULT, "nodrim_slow_lookup_begun"));
  return begun != nullptr ? begun() : -1;
}

}  // namespace testing_support
