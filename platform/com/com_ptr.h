// ComPtr: owns one reference to a COM interface and releases it when it goes.
#pragma once

#include <utility>

namespace platform::com {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // adopt: takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // share: takes a new reference (AddRef) on `p`.
  static ComPtr share(T* p) {
    if (p != nullptr) p->AddRef();
    return adopt(p);
  }
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : p_(other.release()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.release();
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // release: hands the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // put: releases the current reference and gives the address for an out-parameter.
  T** put() {
    reset();
    return &p_;
  }
  // put_void: the same, typed for QueryInterface-style void** out-parameters.
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

}  // namespace platform::com
