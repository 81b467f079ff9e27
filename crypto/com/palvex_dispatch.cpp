// CPalvex's IDispatch: the platform's dual-interface dispatch over the registered type library
// VARDECLib 5.2 (loaded by LIBID and version through the registry, not from this module's own
// file), so late binding needs the registration and reaches the very entries early binding does.
// The library is looked up at each call: unregistering ends late binding at once.
#include "crypto/com/palvex.h"
#include "platform/com/typeinfo.h"

namespace {

// LoadPalvexTypeInfo: the description of IPalvex in the registered library, with a reference.
HRESULT LoadPalvexTypeInfo(LCID lcid, ITypeInfo** out) {
  *out = nullptr;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadRegTypeLib(LIBID_VARDECLib, kVardecLibMajor, kVardecLibMinor, lcid, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID_IPalvex, out);
  library->Release();
  return hr;
}

// TypeInfoHold: releases a description at the end of a call.
class TypeInfoHold {
 public:
  ~TypeInfoHold() {
    if (info_ != nullptr) info_->Release();
  }
  ITypeInfo** put() { return &info_; }
  ITypeInfo* get() const { return info_; }

 private:
  ITypeInfo* info_ = nullptr;
};

}  // namespace

HRESULT STDMETHODCALLTYPE CPalvex::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPalvex::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  return LoadPalvexTypeInfo(lcid, ppTInfo);
}

HRESULT STDMETHODCALLTYPE CPalvex::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                 LCID lcid, DISPID* rgDispId) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  TypeInfoHold info;
  HRESULT hr = LoadPalvexTypeInfo(lcid, info.put());
  if (FAILED(hr)) return hr;
  return DispGetIDsOfNames(info.get(), rgszNames, cNames, rgDispId);
}

HRESULT STDMETHODCALLTYPE CPalvex::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                          DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                          EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  TypeInfoHold info;
  HRESULT hr = LoadPalvexTypeInfo(lcid, info.put());
  if (FAILED(hr)) return hr;
  return DispInvoke(static_cast<IPalvex*>(this), info.get(), dispIdMember, wFlags, pDispParams,
                    pVarResult, pExcepInfo, puArgErr);
}
