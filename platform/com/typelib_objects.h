// The COM objects over a loaded library: TypeLibrary (ITypeLib) owns the data and one
// TypeInfoObject (ITypeInfo) per type; a type's object counts its references on its library, so
// the library lives while any of its types is held. Descriptions handed out point into the
// library's data, so the Release... calls free nothing.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/com/typelib_data.h"

namespace platform::com::typelib {

class TypeLibrary;

class TypeInfoObject final : public ITypeInfo {
 public:
  TypeInfoObject(TypeLibrary& library, UINT index) : library_(library), index_(index) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                     UINT* pcNames) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                          MEMBERID* pMemId) override;
  HRESULT STDMETHODCALLTYPE Invoke(void* pvInstance, MEMBERID memid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                             BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                        BSTR* pBstrName, WORD* pwOrdinal) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind,
                                            void** ppv) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObj) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

  const TypeData& type() const;
  TypeLibrary& library() const { return library_; }

 private:
  TypeLibrary& library_;
  UINT index_;
};

class TypeLibrary final : public ITypeLib {
 public:
  // Create: a library object over `data` with one reference; null when out of memory.
  static TypeLibrary* Create(std::unique_ptr<LibraryData> data);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                     MEMBERID* rgMemId, USHORT* pcFound) override;
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

  const LibraryData& data() const { return *data_; }
  // ResolveRef: the type `href` names (of this library or the standard one), with a reference.
  HRESULT ResolveRef(HREFTYPE href, ITypeInfo** out);
  // TypeOf: the type `href` names, or null.
  const TypeData* TypeOf(HREFTYPE href) const;

 private:
  explicit TypeLibrary(std::unique_ptr<LibraryData> data);
  ~TypeLibrary() = default;

  std::atomic<ULONG> refs_{1};
  std::unique_ptr<LibraryData> data_;
  std::vector<std::unique_ptr<TypeInfoObject>> infos_;
};

// StandardLibrary: the process's one object of the standard library; it is never freed.
TypeLibrary& StandardLibrary();

// SameName: compares a caller's name with a stored one, without regard to ASCII case.
bool SameName(const char16_t* wide, const std::u16string& stored);

// InvokeMember: ITypeInfo::Invoke of `type` (of `library`) on `instance`: finds the entry
// `memid` of the kind `wFlags` asks for, converts the arguments to its parameter types, calls it
// through the instance's vtable, and turns a failure it returns into DISP_E_EXCEPTION with the
// HRESULT in pExcepInfo->scode.
HRESULT InvokeMember(const TypeLibrary& library, const TypeData& type, void* instance,
                     MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                     EXCEPINFO* pExcepInfo, UINT* puArgErr);

}  // namespace platform::com::typelib
