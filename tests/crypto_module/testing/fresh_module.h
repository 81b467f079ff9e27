// What the crypto module's tests share: the module loaded for one test as a host's first load
// finds it, and unloaded again after it, so no test sees the engine another one left.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/runtime.h"
#include "platform/sys/last_error.h"

namespace crypto_module_testing {

// FreshModule: loads the module (NODRIM_VARDEC_MODULE) with a new engine: a copy still loaded
// from an earlier test is a failure of that test's clean-up, reported here. The thread's last
// error starts clear. On destruction the module goes, the COM runtime's copy too (every object
// of it must be released by then); a copy that stays is reported.
class FreshModule {
 public:
  FreshModule() {
    EXPECT_FALSE(Loaded()) << "an earlier test left the module loaded: its engine carries over";
    handle_ = dlopen(NODRIM_VARDEC_MODULE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
    SetLastError(0);
  }
  ~FreshModule() {
    CoFreeUnusedLibraries();
    if (handle_ != nullptr) dlclose(handle_);
    EXPECT_FALSE(Loaded()) << "the module stays loaded after the test";
  }
  FreshModule(const FreshModule&) = delete;
  FreshModule& operator=(const FreshModule&) = delete;

  // handle: the module's handle for dlsym; null when it could not be loaded.
  void* handle() const { return handle_; }

  // Loaded: whether any copy of the module is in the process.
  static bool Loaded() {
    void* loaded = dlopen(NODRIM_VARDEC_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (loaded != nullptr) dlclose(loaded);
    return loaded != nullptr;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace crypto_module_testing
