// CPalvex's IDispatch: the dispatch descriptor made from the member table (one row per DISPID,
// names compared without regard to case) and an invoker per row that converts the arguments
// to the entry's parameter types. Late binding works while the type library is registered.
#include <string>
#include <tuple>
#include <utility>

#include "crypto/com/palvex.h"
#include "platform/com/dispatch_table.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"

namespace {

using platform::com::DispatchArgs;
using platform::com::DispatchMember;

// Param<T>: how an entry parameter of type T is taken from, or handed back to, a VARIANT.
// Inputs are converted to their VARTYPE; outputs are locals whose value becomes the result.
template <typename T>
struct Param;

template <typename T, VARTYPE kVt, T VARIANT::*kField>
struct InParam {
  static constexpr bool kOut = false;
  VARIANT value;
  InParam() { VariantInit(&value); }
  ~InParam() { VariantClear(&value); }
  HRESULT Load(const DispatchArgs& args, UINT index) { return args.Get(index, kVt, &value); }
  T Get() { return value.*kField; }
  void Store(VARIANT*) {}
};

template <typename T, VARTYPE kVt, T VARIANT::*kField>
struct OutParam {
  static constexpr bool kOut = true;
  T value{};
  ~OutParam() {
    if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
    if constexpr (std::is_same_v<T, SAFEARRAY*>) SafeArrayDestroy(value);
  }
  HRESULT Load(const DispatchArgs&, UINT) { return S_OK; }
  T* Get() { return &value; }
  // Store: hands the value to the caller's result (which then owns it).
  void Store(VARIANT* result) {
    if (result == nullptr) return;
    VariantInit(result);
    result->vt = kVt;
    result->*kField = value;
    value = T{};
  }
};

template <>
struct Param<BSTR> : InParam<BSTR, VT_BSTR, &VARIANT::bstrVal> {};
template <>
struct Param<LONG> : InParam<LONG, VT_I4, &VARIANT::lVal> {};
template <>
struct Param<SHORT> : InParam<SHORT, VT_I2, &VARIANT::iVal> {};
template <>
struct Param<UINT> : InParam<UINT, VT_UINT, &VARIANT::uintVal> {};
template <>
struct Param<ULONGLONG> : InParam<ULONGLONG, VT_UI8, &VARIANT::ullVal> {};
template <>
struct Param<SAFEARRAY*> : InParam<SAFEARRAY*, VT_ARRAY | VT_UI1, &VARIANT::parray> {};
template <>
struct Param<BSTR*> : OutParam<BSTR, VT_BSTR, &VARIANT::bstrVal> {};
template <>
struct Param<LONG*> : OutParam<LONG, VT_I4, &VARIANT::lVal> {};
template <>
struct Param<SHORT*> : OutParam<SHORT, VT_I2, &VARIANT::iVal> {};
template <>
struct Param<SAFEARRAY**> : OutParam<SAFEARRAY*, VT_ARRAY | VT_UI1, &VARIANT::parray> {};

template <typename... A>
constexpr UINT ArgCount(HRESULT (CPalvex::*)(A...)) {
  constexpr UINT count = sizeof...(A);
  if constexpr (count == 0) {
    return 0;
  } else {
    // The last output parameter is the value of the call, not an argument.
    using Last = std::tuple_element_t<count - 1, std::tuple<A...>>;
    return Param<Last>::kOut ? count - 1 : count;
  }
}

template <typename... A, std::size_t... I>
HRESULT CallEntry(CPalvex* object, HRESULT (CPalvex::*entry)(A...), const DispatchArgs& args,
                  VARIANT* result, std::index_sequence<I...>) {
  std::tuple<Param<A>...> params;
  HRESULT hr = S_OK;
  ((SUCCEEDED(hr) ? (void)(hr = std::get<I>(params).Load(args, static_cast<UINT>(I))) : void()),
   ...);
  if (FAILED(hr)) return hr;
  hr = (object->*entry)(std::get<I>(params).Get()...);
  if constexpr (sizeof...(A) > 0) {
    if (SUCCEEDED(hr)) std::get<sizeof...(A) - 1>(params).Store(result);
  }
  return hr;
}

template <typename... A>
HRESULT Call(void* object, HRESULT (CPalvex::*entry)(A...), const DispatchArgs& args,
             VARIANT* result) {
  return CallEntry(static_cast<CPalvex*>(object), entry, args, result,
                   std::index_sequence_for<A...>{});
}

// The entries of each DISPID, collected from the member table.
template <DISPID kId>
struct MethodOf {
  static constexpr bool kHas = false;
};
template <DISPID kId>
struct GetOf {
  static constexpr bool kHas = false;
};
template <DISPID kId>
struct PutOf {
  static constexpr bool kHas = false;
};

#define VD_SLOT_METHOD MethodOf
#define VD_SLOT_GET GetOf
#define VD_SLOT_PUT PutOf
#define VD_ENTRY(kind, disp, entry, id, ...)        \
  template <>                                       \
  struct VD_SLOT_##kind<id> {                       \
    static constexpr bool kHas = true;              \
    static constexpr auto kEntry = &CPalvex::entry; \
  };
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY

template <DISPID kId>
HRESULT InvokeMember(void* object, WORD kind, const DispatchArgs& args, VARIANT* result) {
  if constexpr (MethodOf<kId>::kHas) {
    if (kind == DISPATCH_METHOD) return Call(object, MethodOf<kId>::kEntry, args, result);
  }
  if constexpr (GetOf<kId>::kHas) {
    if (kind == DISPATCH_PROPERTYGET) return Call(object, GetOf<kId>::kEntry, args, result);
  }
  if constexpr (PutOf<kId>::kHas) {
    if (kind == DISPATCH_PROPERTYPUT) return Call(object, PutOf<kId>::kEntry, args, nullptr);
  }
  return DISP_E_MEMBERNOTFOUND;
}

template <DISPID kId>
constexpr WORD KindsOf() {
  WORD kinds = 0;
  if constexpr (MethodOf<kId>::kHas) kinds |= DISPATCH_METHOD;
  if constexpr (GetOf<kId>::kHas) kinds |= DISPATCH_PROPERTYGET;
  if constexpr (PutOf<kId>::kHas) kinds |= DISPATCH_PROPERTYPUT;
  return kinds;
}

template <DISPID kId>
constexpr UINT ArgCountOf() {
  if constexpr (MethodOf<kId>::kHas) {
    return ArgCount(MethodOf<kId>::kEntry);
  } else {
    return 0;
  }
}

// One row per method and per property (its get entry stands for the property).
#define VD_ROW_METHOD(disp, id) {#disp, id, KindsOf<id>(), ArgCountOf<id>(), &InvokeMember<id>},
#define VD_ROW_GET(disp, id) VD_ROW_METHOD(disp, id)
#define VD_ROW_PUT(disp, id)
#define VD_ENTRY(kind, disp, entry, id, ...) VD_ROW_##kind(disp, id)
constexpr DispatchMember kPalvexMembers[] = {
#include "crypto/com/palvex_members.inc"
};
#undef VD_ENTRY

const platform::com::DispatchTable& PalvexDispatch() {
  static const platform::com::DispatchTable table(kPalvexMembers);
  return table;
}

// TypeLibRegistered: whether HKCR names the module's type library in its version.
bool TypeLibRegistered() {
  const std::string path = "TypeLib\\" + platform::GuidToString(LIBID_VARDECLib) + "\\" +
                           std::to_string(kVardecLibMajor) + "." + std::to_string(kVardecLibMinor);
  platform::RegKey key;
  return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CPalvex::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;  // the descriptor is the module's own table, not a type-information object
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPalvex::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CPalvex::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                 LCID, DISPID* rgDispId) {
  try {
    if (!TypeLibRegistered()) return TYPE_E_LIBNOTREGISTERED;
    return PalvexDispatch().GetIDsOfNames(riid, rgszNames, cNames, rgDispId);
  } catch (...) {
    return E_OUTOFMEMORY;  // the registry path or the name could not be held
  }
}

HRESULT STDMETHODCALLTYPE CPalvex::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                          DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*,
                                          UINT* puArgErr) {
  try {
    if (!TypeLibRegistered()) return TYPE_E_LIBNOTREGISTERED;
    return PalvexDispatch().Invoke(this, dispIdMember, riid, wFlags, pDispParams, pVarResult,
                                   puArgErr);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
