// A module loaded for one test as a host's first load finds it, and unloaded again after it, so
// no test sees the engine another one left.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/com/runtime.h"
#include "platform/sys/last_error.h"

namespace testing_support {

// FreshModule: loads the module file `path` anew: a copy still loaded from an earlier test is a
// failure of that test's clean-up, reported here. The thread's last error starts clear. On
// destruction the module goes, the COM runtime's copy too (every object of it must be released
// by then); a copy that stays is reported.
class FreshModule {
 public:
  explicit FreshModule(std::string path) : path_(std::move(path)) {
    ::CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded()) << "an earlier test left " << path_ << " loaded: its state carries over";
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
    ::SetLastError(0);
  }
  ~FreshModule() {
    ::CoFreeUnusedLibraries();
    if (handle_ != nullptr) dlclose(handle_);
    EXPECT_FALSE(Loaded()) << path_ << " stays loaded after the test";
  }
  FreshModule(const FreshModule&) = delete;
  FreshModule& operator=(const FreshModule&) = delete;

  // handle: the module's handle for dlsym; null when it could not be loaded.
  void* handle() const { return handle_; }

  // Export: the module's exported function `name` as an F; a missing one fails the test.
  template <typename F>
  F* Export(const char* name) const {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F*>(symbol);
  }

  // Loaded: whether any copy of the module is in the process.
  bool Loaded() const {
    void* loaded = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded != nullptr) dlclose(loaded);
    return loaded != nullptr;
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace testing_support
