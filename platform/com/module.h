// Helpers for writing an in-process server: the module's lock count (one per module, defined by
// the module itself, never shared through the platform library), a lock held for an object's
// life, and a class factory for a class with a default constructor, which also makes aggregated
// instances of a class that can be aggregated.
#pragma once

#include <atomic>
#include <concepts>
#include <new>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace platform::com {

// ModuleLockCount: live objects, live factories and LockServer locks of one module.
class ModuleLockCount {
 public:
  void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  LONG count() const { return count_.load(std::memory_order_acquire); }
  // CanUnloadNow: DllCanUnloadNow's answer, S_OK at zero locks, else S_FALSE.
  HRESULT CanUnloadNow() const { return count() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<LONG> count_{0};
};

// ModuleLock: one lock on `module` for the life of the holder.
class ModuleLock {
 public:
  explicit ModuleLock(ModuleLockCount& module) : module_(module) { module_.Lock(); }
  ~ModuleLock() { module_.Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

 private:
  ModuleLockCount& module_;
};

// Aggregable: T can be the inner object of an aggregate: T(outer) delegates its faces' IUnknown
// entries to `outer` and starts with one reference, held by NonDelegatingUnknown().
template <typename T>
concept Aggregable = requires(T* object, IUnknown* outer) {
  new T(outer);
  { object->NonDelegatingUnknown() } -> std::same_as<IUnknown*>;
};

// ClassFactory<T>: makes instances of T. T is default-constructible, starts with one reference,
// and holds its own ModuleLock. An outer object gets an aggregated instance when T is Aggregable
// (asking for IUnknown, as aggregation requires), else CLASS_E_NOAGGREGATION. The factory holds
// a lock on the module while a reference to it exists, so the module cannot be unloaded under a
// client.
template <typename T>
class ClassFactory final : public IClassFactory {
 public:
  // Create: a new factory with one reference in *ppv for `riid`. E_POINTER for a null ppv.
  static HRESULT Create(ModuleLockCount& module, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) ClassFactory(module);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) {
      if constexpr (Aggregable<T>) {
        if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        T* inner = new (std::nothrow) T(pUnkOuter);
        if (inner == nullptr) return E_OUTOFMEMORY;
        *ppvObject = inner->NonDelegatingUnknown();
        return S_OK;
      } else {
        return CLASS_E_NOAGGREGATION;
      }
    }
    T* object = new (std::nothrow) T();
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock) {
      module_.Lock();
    } else {
      module_.Unlock();
    }
    return S_OK;
  }

 private:
  explicit ClassFactory(ModuleLockCount& module) : module_(module), lock_(module) {}
  ~ClassFactory() = default;

  ModuleLockCount& module_;
  ModuleLock lock_;
  std::atomic<LONG> refs_{1};
};

}  // namespace platform::com
