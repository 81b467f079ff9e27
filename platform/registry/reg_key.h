// RegKey: owns an open registry key handle and closes it, for the system's own code.
#pragma once

#include "platform/registry/registry.h"

namespace platform {

class RegKey {
 public:
  RegKey() = default;
  // Takes ownership of `key` (a predefined key is never closed).
  explicit RegKey(HKEY key) : key_(key) {}
  ~RegKey() { reset(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : key_(other.release()) {}
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  // get: the handle, still owned; nullptr when empty.
  HKEY get() const { return key_; }
  // put: closes the current handle and returns the slot for a call that opens one.
  HKEY* put() {
    reset();
    return &key_;
  }
  // release: gives up ownership and returns the handle.
  HKEY release() {
    HKEY k = key_;
    key_ = nullptr;
    return k;
  }
  // reset: closes the current handle and takes `key`.
  void reset(HKEY key = nullptr);
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace platform
