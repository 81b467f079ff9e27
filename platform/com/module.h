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
// a lock on the module while a client's reference to it exists, so the module cannot be
// unloaded under a client.
template <typename T>
class ClassFactory final : public IClassFactory {
 public:
  // Create: a new factory with one reference in *ppv for `riid`. E_POINTER for a null ppv.
  static HRESULT Create(ModuleLockCount& module, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) ClassFactory(module, false);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  // Shared: the one factory of T in this module, made at the first request (for `module`) and
  // kept while the module is loaded, with a new reference in *ppv for `riid`. Keeping it locks
  // nothing; a client's references lock the module as those of a created factory do.
  static HRESULT Shared(ModuleLockCount& module, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // A static object of the module itself, so it goes when the module is unloaded.
    static ClassFactory kept(module, true);
    return kept.QueryInterface(riid, ppv);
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
    const LONG now = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (kept_ && now == 2) module_.Lock();  // the first client reference beside the keeper's
    return static_cast<ULONG>(now);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (kept_ && left == 1) module_.Unlock();  // only the keeper's reference is left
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
  // A created factory's one reference is its client's and locks the module; a kept one's is the
  // keeper's.
  ClassFactory(ModuleLockCount& module, bool kept) : module_(module), kept_(kept) {
    if (!kept_) module_.Lock();
  }
  ~ClassFactory() {
    if (!kept_) module_.Unlock();
  }

  ModuleLockCount& module_;
  const bool kept_;
  std::atomic<LONG> refs_{1};
};

}  // namespace platform::com
