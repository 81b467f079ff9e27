// CPalvex, the class behind coclass Palvex: IPalvex entries that forward to the one engine by
// the member table's result rules, and IDispatch over the table's dispatch descriptor.
#pragma once

#include <atomic>

#include "crypto/com/ipalvex.h"
#include "platform/com/module.h"

namespace vardec {

// ModuleLocks: the module's lock count (live objects, factories and LockServer locks).
platform::com::ModuleLockCount& ModuleLocks();

}  // namespace vardec

class CPalvex final : public IPalvex {
 public:
  // A new object with one reference; it holds a lock on the module while it lives.
  CPalvex();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, ...) \
  HRESULT STDMETHODCALLTYPE entry com override;
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY

 private:
  ~CPalvex() = default;

  platform::com::ModuleLock module_lock_;
  std::atomic<LONG> refs_{1};
};
