// Run-time loading of the ZIP library for the compression component.
#include "portal/zip_master.h"

#include <dlfcn.h>

namespace tarvelo {

TZipMaster::~TZipMaster() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool TZipMaster::LoadDll() {
  if (handle_ != nullptr) return true;
  // A bare soname only: the system's library path decides, as for any system library.
  if (DllName.empty() || DllName.find('/') != std::string::npos) return false;
  handle_ = ::dlopen(DllName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* TZipMaster::Symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace tarvelo
