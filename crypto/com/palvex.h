// CPalvex, the class behind coclass Palvex: IPalvex entries that forward to the one engine by
// the member table's result rules, IDispatch over the table's dispatch descriptor, and the
// shell's context-menu handler (IShellExtInit, IContextMenu). It can be aggregated.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "crypto/com/ipalvex.h"
#include "platform/com/module.h"
#include "platform/com/shell_ext.h"

namespace vardec {

// ModuleLocks: the module's lock count (live objects, factories and LockServer locks).
platform::com::ModuleLockCount& ModuleLocks();

}  // namespace vardec

// Interfaces, in the order QueryInterface searches them: IPalvex (also for IUnknown and
// IDispatch), IShellExtInit, IContextMenu. The faces' IUnknown entries go to the controlling
// unknown: the object's own, or the outer object's when it is aggregated.
class CPalvex final : public IShellExtInit, public IContextMenu, public IPalvex {
 public:
  // A new object with one reference; it holds a lock on the module while it lives.
  CPalvex();
  // An object aggregated by `outer`, to which its faces delegate; its one reference is held
  // through NonDelegatingUnknown.
  explicit CPalvex(IUnknown* outer);

  // NonDelegatingUnknown: the object's own IUnknown, which the outer object keeps and asks for
  // the inner interfaces.
  IUnknown* NonDelegatingUnknown() { return &inner_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IShellExtInit: collects the names of the selected files (E_INVALIDARG when there are none).
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj,
                                       HKEY hkeyProgID) override;
  // IContextMenu: the crypto submenu (10 ids; 0 for the default item only or fewer than 10 ids
  // granted); choosing a command does nothing; no command has a help text or verb.
  HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst,
                                             UINT idCmdLast, UINT uFlags) override;
  HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* pici) override;
  HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved,
                                             char* pszName, UINT cchMax) override;

  // SelectedFiles: the names the last Initialize collected, in the shell's order.
  const std::vector<std::u16string>& SelectedFiles() const { return selected_files_; }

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
  // Inner: the non-delegating IUnknown, which owns the reference count.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CPalvex& object) : object_(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CPalvex& object_;
  };

  ~CPalvex() = default;

  platform::com::ModuleLock module_lock_;
  std::atomic<LONG> refs_{1};
  Inner inner_{*this};
  IUnknown* const controlling_;  // &inner_, or the outer object
  std::vector<std::u16string> selected_files_;
};
