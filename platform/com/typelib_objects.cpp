// ITypeLib and ITypeInfo over a loaded library: counts, descriptions, names, documentation and
// references between types.
#include "platform/com/typelib_objects.h"

#include <new>

namespace platform::com::typelib {
namespace {

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// NewText: the text as a BSTR for an out-parameter; null for an absent (empty) help text.
BSTR NewText(const std::u16string& text, bool null_when_empty) {
  // Names pass false, so an empty name still comes back as an allocated, zero-length BSTR. Only
  // help texts turn empty into null.
  if (text.empty() && null_when_empty) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Document: fills the optional out-parameters of a GetDocumentation.
HRESULT Document(const std::u16string& name, const std::u16string& doc, DWORD context,
                 const std::u16string& help_file, BSTR* pBstrName, BSTR* pBstrDocString,
                 DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  // Names never map to null, so a null here means the allocation failed. The call then returns
  // before writing any other out-parameter.
  if (pBstrName != nullptr && (*pBstrName = NewText(name, false)) == nullptr) {
    return E_OUTOFMEMORY;
  }
  // A null doc string tells the caller that the entry has no documentation text.
  if (pBstrDocString != nullptr) *pBstrDocString = NewText(doc, true);
  if (pdwHelpContext != nullptr) *pdwHelpContext = context;
  if (pBstrHelpFile != nullptr) *pBstrHelpFile = NewText(help_file, true);
  return S_OK;
}

// CopyStoredCase: writes the stored spelling over the caller's buffer (same length).
void CopyStoredCase(LPOLESTR buffer, const std::u16string& stored) {
  // Precondition: SameName has already matched, so the buffer holds exactly stored.size()
  // characters before its terminator, and the terminator is left as it is. For example, a caller's
  // "ECHO" becomes "Echo".
  for (std::size_t i = 0; i < stored.size(); ++i) buffer[i] = stored[i];
}

}  // namespace

// Walks the stored name and fails early if the caller's string ends first. After the loop the
// caller's string must end exactly there, so "echo" matches "Echo" but "Ech" and "Echoes" do not.
bool SameName(const char16_t* wide, const std::u16string& stored) {
  std::size_t i = 0;
  for (; i < stored.size(); ++i) {
    if (wide[i] == u'\0' || AsciiLower(wide[i]) != AsciiLower(stored[i])) return false;
  }
  return wide[i] == u'\0';
}

// --- TypeInfoObject -------------------------------------------------------------------------

const TypeData& TypeInfoObject::type() const { return library_.data().types[index_]; }

// Both interfaces give the same pointer. The AddRef goes to the owning library, because a type
// info has no count of its own.
HRESULT TypeInfoObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *ppvObject = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

// Every reference on a type info is one reference on its library. The library's last Release
// deletes it, and with it every TypeInfoObject in infos_.
ULONG TypeInfoObject::AddRef() { return library_.AddRef(); }
ULONG TypeInfoObject::Release() { return library_.Release(); }

// Returns a pointer into the library's data rather than a copy. It stays valid while the caller
// holds a reference on this type info, and so on the library.
HRESULT TypeInfoObject::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  *ppTypeAttr = const_cast<TYPEATTR*>(&type().attr);
  return S_OK;
}

// No ITypeComp is offered. The out-parameter is still cleared so a caller that releases it on
// failure does not touch an uninitialised pointer.
HRESULT TypeInfoObject::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp != nullptr) *ppTComp = nullptr;
  return E_NOTIMPL;
}

// `index` is a position in the type's stored function list, not a member id. The out-parameter is
// cleared first so a failed call leaves null.
HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= type().funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppFuncDesc = const_cast<FUNCDESC*>(&type().funcs[index].desc);
  return S_OK;
}

HRESULT TypeInfoObject::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (ppVarDesc == nullptr) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  if (index >= type().vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppVarDesc = const_cast<VARDESC*>(&type().vars[index].desc);
  return S_OK;
}

// For a function, the result is its name followed by its parameter names in order. For a variable,
// it is just the name. Functions are searched first, and the first stored entry with the id wins.
// In the test, memid 1 with room for 4 gives Echo, text, count, mode, and with room for 2 gives
// Echo, text.
HRESULT TypeInfoObject::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                 UINT* pcNames) {
  // A null array is allowed only with cMaxNames 0. In that case a found member yields S_OK with
  // *pcNames 0.
  if (pcNames == nullptr || (rgBstrNames == nullptr && cMaxNames != 0)) return E_INVALIDARG;
  *pcNames = 0;
  std::vector<const std::u16string*> names;
  for (const FuncData& f : type().funcs) {
    if (f.desc.memid != memid) continue;
    names.push_back(&f.name);
    for (const std::u16string& p : f.param_names) names.push_back(&p);
    break;
  }
  if (names.empty()) {
    for (const VarData& v : type().vars) {
      if (v.desc.memid == memid) {
        names.push_back(&v.name);
        break;
      }
    }
  }
  if (names.empty()) return TYPE_E_ELEMENTNOTFOUND;
  UINT count = 0;
  for (; count < names.size() && count < cMaxNames; ++count) {
    rgBstrNames[count] = NewText(*names[count], false);
    // On a failed allocation, every name already written is freed and *pcNames stays 0, so the
    // caller owns nothing.
    if (rgBstrNames[count] == nullptr) {
      while (count > 0) SysFreeString(rgBstrNames[--count]);
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = count;
  return S_OK;
}

// The returned href may be a local type index or an import-flagged value. GetRefTypeInfo and
// TypeLibrary::ResolveRef accept both.
HRESULT TypeInfoObject::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (pRefType == nullptr) return E_INVALIDARG;
  if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = type().impls[index].href;
  return S_OK;
}

HRESULT TypeInfoObject::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (pImplTypeFlags == nullptr) return E_INVALIDARG;
  if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = type().impls[index].flags;
  return S_OK;
}

HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  // Every id starts as MEMBERID_NIL, so after a failure each name that was not resolved still
  // reads NIL. The test expects ids {1, NIL} for "Echo", "nothing".
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  if (rgszNames[0] == nullptr) return DISP_E_UNKNOWNNAME;
  // The first name is a member; the others name parameters of it, which get their positions.
  for (const FuncData& f : type().funcs) {
    // Matching ignores ASCII case, and the first function with the name wins before any variable
    // is considered.
    if (!SameName(rgszNames[0], f.name)) continue;
    pMemId[0] = f.desc.memid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
      hr = DISP_E_UNKNOWNNAME;
      for (std::size_t p = 0; p < f.param_names.size() && rgszNames[i] != nullptr; ++p) {
        if (SameName(rgszNames[i], f.param_names[p])) {
          // A parameter's id is its zero-based position. For Echo(text, count, mode), "count" gets
          // 1.
          pMemId[i] = static_cast<MEMBERID>(p);
          hr = S_OK;
          break;
        }
      }
      // Stops at the first parameter name that is unknown or null. That id and all later ones stay
      // NIL, while pMemId[0] keeps the member's id.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  for (const VarData& v : type().vars) {
    if (SameName(rgszNames[0], v.name)) {
      pMemId[0] = v.desc.memid;
      // A variable has no parameters, so any extra name fails the call, although pMemId[0] is
      // already filled in.
      return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT TypeInfoObject::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags,
                               DISPPARAMS* pDispParams, VARIANT* pVarResult,
                               EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  // Dispatch works from this type's stored descriptions, so the member lookup, argument conversion
  // and vtable call all happen in InvokeMember.
  return InvokeMember(library_, type(), pvInstance, memid, wFlags, pDispParams, pVarResult,
                      pExcepInfo, puArgErr);
}

HRESULT TypeInfoObject::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                         DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const std::u16string& help_file = library_.data().help_file;
  // MEMBERID_NIL documents the type itself. In every branch the help file is the library-wide one,
  // not the entry's own.
  if (memid == MEMBERID_NIL) {
    return Document(type().name, type().doc, type().help_context, help_file, pBstrName,
                    pBstrDocString, pdwHelpContext, pBstrHelpFile);
  }
  for (const FuncData& f : type().funcs) {
    if (f.desc.memid == memid) {
      return Document(f.name, f.doc, f.help_context, help_file, pBstrName, pBstrDocString,
                      pdwHelpContext, pBstrHelpFile);
    }
  }
  for (const VarData& v : type().vars) {
    if (v.desc.memid == memid) {
      return Document(v.name, v.doc, v.help_context, help_file, pBstrName, pBstrDocString,
                      pdwHelpContext, pBstrHelpFile);
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                    WORD* pwOrdinal) {
  if (pBstrDllName != nullptr) *pBstrDllName = nullptr;
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pwOrdinal != nullptr) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;  // no type of these libraries is a module of functions
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  // TypeLibrary::ResolveRef handles both this library's types and types imported from the standard
  // library, and adds the reference.
  return library_.ResolveRef(hRefType, ppTInfo);
}

HRESULT TypeInfoObject::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return TYPE_E_BADMODULEKIND;
}

HRESULT TypeInfoObject::CreateInstance(IUnknown*, REFIID, void** ppvObj) {
  if (ppvObj != nullptr) *ppvObj = nullptr;
  return E_NOTIMPL;  // classes are created through the COM run-time by their CLSID
}

HRESULT TypeInfoObject::GetMops(MEMBERID, BSTR* pBstrMops) {
  // This type info has no marshalling text: the call succeeds and returns a null string.
  if (pBstrMops == nullptr) return E_INVALIDARG;
  *pBstrMops = nullptr;
  return S_OK;
}

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib != nullptr) {
    // The caller's reference on the containing library is one more count on library_. pIndex is
    // this type's position, the same index that GetTypeInfo takes.
    library_.AddRef();
    *ppTLib = &library_;
  }
  if (pIndex != nullptr) *pIndex = index_;
  return S_OK;
}

void TypeInfoObject::ReleaseTypeAttr(TYPEATTR*) {}
void TypeInfoObject::ReleaseFuncDesc(FUNCDESC*) {}
void TypeInfoObject::ReleaseVarDesc(VARDESC*) {}

// --- TypeLibrary ----------------------------------------------------------------------------

TypeLibrary::TypeLibrary(std::unique_ptr<LibraryData> data) : data_(std::move(data)) {
  // Creates one object per type at the same position, so each object's index_ addresses
  // data_->types[index_]. The objects refer back to *this and are destroyed together with it.
  for (UINT i = 0; i < data_->types.size(); ++i) {
    infos_.push_back(std::make_unique<TypeInfoObject>(*this, i));
  }
}

// An allocation failure in new, vector growth or make_unique surfaces as an exception. Here it
// becomes a null return, and the language frees a partly constructed object.
TypeLibrary* TypeLibrary::Create(std::unique_ptr<LibraryData> data) {
  try {
    return new TypeLibrary(std::move(data));
  } catch (...) {
    return nullptr;
  }
}

HRESULT TypeLibrary::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeLib) {
    *ppvObject = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

// Relaxed ordering is enough to add a count, because the caller already holds a reference that
// keeps the object alive.
ULONG TypeLibrary::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG TypeLibrary::Release() {
  // acq_rel makes every other holder's earlier writes visible to the thread that reaches zero and
  // deletes the library.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

UINT TypeLibrary::GetTypeInfoCount() { return static_cast<UINT>(infos_.size()); }

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
  // The reference returned with the type info is counted on the library, because the type info's
  // Release drops the library's count.
  AddRef();
  *ppTInfo = infos_[index].get();
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (pTKind == nullptr) return E_INVALIDARG;
  if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = data_->types[index].attr.typekind;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (ppTinfo == nullptr) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (UINT i = 0; i < infos_.size(); ++i) {
    // The first type with that GUID wins. Going through GetTypeInfo makes the returned pointer
    // carry a reference.
    if (data_->types[i].attr.guid == guid) return GetTypeInfo(i, ppTinfo);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (ppTLibAttr == nullptr) return E_INVALIDARG;
  *ppTLibAttr = &data_->attr;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp != nullptr) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                      DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  // Index -1 documents the library itself. Any other negative value, or one past the last type, is
  // not found.
  if (index == -1) {
    return Document(data_->name, data_->doc, data_->help_context, data_->help_file, pBstrName,
                    pBstrDocString, pdwHelpContext, pBstrHelpFile);
  }
  if (index < 0 || static_cast<std::size_t>(index) >= infos_.size()) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  const TypeData& t = data_->types[static_cast<std::size_t>(index)];
  return Document(t.name, t.doc, t.help_context, data_->help_file, pBstrName, pBstrDocString,
                  pdwHelpContext, pBstrHelpFile);
}

// Returns S_OK whether or not the name exists, and *pfName tells which. Each type is checked in
// turn: its name, then its functions, then its variables. The first match rewrites the buffer with
// the stored spelling. The hash value is not used.
HRESULT TypeLibrary::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
  *pfName = FALSE;
  auto match = [&](const std::u16string& stored) {
    if (!SameName(szNameBuf, stored)) return false;
    CopyStoredCase(szNameBuf, stored);
    *pfName = TRUE;
    return true;
  };
  for (const TypeData& t : data_->types) {
    if (match(t.name)) return S_OK;
    for (const FuncData& f : t.funcs) {
      if (match(f.name)) return S_OK;
    }
    for (const VarData& v : t.vars) {
      if (match(v.name)) return S_OK;
    }
  }
  return S_OK;
}

HRESULT TypeLibrary::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                              USHORT* pcFound) {
  if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr) {
    return E_INVALIDARG;
  }
  // On entry *pcFound is the room in both output arrays; on return it is the number of hits
  // written. Hits beyond the room are dropped silently.
  const USHORT room = *pcFound;
  USHORT found = 0;
  auto add = [&](UINT type_index, MEMBERID memid) {
    if (found >= room) return;
    // Each returned type info carries a reference on this library, which the caller releases.
    AddRef();
    ppTInfo[found] = infos_[type_index].get();
    rgMemId[found] = memid;
    ++found;
  };
  for (UINT i = 0; i < infos_.size(); ++i) {
    const TypeData& t = data_->types[i];
    // A matching type name yields MEMBERID_NIL for that type, and `continue` skips searching its
    // members.
    if (SameName(szNameBuf, t.name)) {
      add(i, MEMBERID_NIL);
      continue;
    }
    // A property's get and put share a name and an identifier: one find.
    bool member = false;
    // At most one hit per type: the first matching function. The flag keeps a variable of the same
    // name in that type from adding a second hit.
    for (const FuncData& f : t.funcs) {
      if (SameName(szNameBuf, f.name)) {
        add(i, f.desc.memid);
        member = true;
        break;
      }
    }
    for (const VarData& v : t.vars) {
      if (!member && SameName(szNameBuf, v.name)) {
        add(i, v.desc.memid);
        break;
      }
    }
  }
  *pcFound = found;
  return S_OK;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR*) {}

const TypeData* TypeLibrary::TypeOf(HREFTYPE href) const {
  // Without the flag, href is an index into this library's types. For example, href 1 gives
  // types[1], and an out-of-range index gives null.
  if ((href & kImportedRef) == 0) {
    return href < data_->types.size() ? &data_->types[href] : nullptr;
  }
  // With the flag, the remaining bits index `imports`, whose GUIDs are then looked up among the
  // standard library's types.
  const std::size_t import = href & ~kImportedRef;
  if (import >= data_->imports.size()) return nullptr;
  for (const TypeData& t : StandardLibrary().data().types) {
    if (t.attr.guid == data_->imports[import]) return &t;
  }
  return nullptr;
}

HRESULT TypeLibrary::ResolveRef(HREFTYPE href, ITypeInfo** out) {
  *out = nullptr;
  // GetTypeInfo clears and fills `out` and adds the reference. This also covers an out-of-range
  // local index.
  if ((href & kImportedRef) == 0) return GetTypeInfo(href, out);
  const std::size_t import = href & ~kImportedRef;
  if (import >= data_->imports.size()) return TYPE_E_ELEMENTNOTFOUND;
  // The result belongs to the standard library and holds a reference on it. That count is never
  // the last one, because that object is never released.
  return StandardLibrary().GetTypeInfoOfGuid(data_->imports[import], out);
}

TypeLibrary& StandardLibrary() {
  // Never released: the standard types are there for the whole process, as the system's are.
  static TypeLibrary* const library = [] {
    // The function-local static is initialised once, and C++ makes that first call thread-safe.
    return TypeLibrary::Create(MakeStandardLibraryData());
  }();
  return *library;
}

}  // namespace platform::com::typelib
