// FindSymbol: one function of a library loaded at run time, typed as the caller's pointer.
#pragma once

#include <dlfcn.h>

namespace platform::net {

// FindSymbol: *out set to `name` in `library` (a dlopen handle); false when it is not there.
template <typename Fn>
bool FindSymbol(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}

}  // namespace platform::net
