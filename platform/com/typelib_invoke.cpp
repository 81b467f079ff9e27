// ITypeInfo::Invoke: a late-bound call of an entry that the type information describes, made
// through the object's vtable with the entry's real parameter types (libffi builds the call), so
// any interface a library describes can be called by name, as the dual interfaces are.
#include <ffi.h>

#include <vector>

#include "platform/com/typelib_objects.h"

namespace platform::com::typelib {
namespace {

// Scalar: how a value of one of the types the libraries use is passed.
struct Scalar {
  VARTYPE vt;      // the VARIANT type it is converted to
  ffi_type* type;  // how it is passed
};

// ScalarOf: the VARIANT type and the passing of `d`, with enumerations as their 32-bit values;
// false for a type this layer does not pass by value (records, interfaces).
bool ScalarOf(const TypeLibrary& library, const TYPEDESC& d, Scalar* out) {
  switch (d.vt) {
    case VT_I2:
      *out = {VT_I2, &ffi_type_sint16};
      return true;
    case VT_BOOL:
      *out = {VT_BOOL, &ffi_type_sint16};
      return true;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      *out = {d.vt, &ffi_type_sint32};
      return true;
    case VT_UINT:
      *out = {VT_UINT, &ffi_type_uint32};
      return true;
    case VT_UI1:
      *out = {VT_UI1, &ffi_type_uint8};
      return true;
    case VT_UI8:
      *out = {VT_UI8, &ffi_type_uint64};
      return true;
    case VT_BSTR:
      *out = {VT_BSTR, &ffi_type_pointer};
      return true;
    case VT_SAFEARRAY:
      if (d.lptdesc->vt != VT_UI1) return false;
      *out = {static_cast<VARTYPE>(VT_ARRAY | VT_UI1), &ffi_type_pointer};
      return true;
    case VT_USERDEFINED: {
      const TypeData* t = library.TypeOf(d.hreftype);
      if (t == nullptr || t->attr.typekind != TKIND_ENUM) return false;
      *out = {VT_I4, &ffi_type_sint32};
      return true;
    }
    default:
      return false;
  }
}

// FindEntry: the entry `memid` of the kind the flags ask for. A put wins; a method is preferred
// to a get when the caller allows both, as callers often ask for METHOD | PROPERTYGET.
const FuncData* FindEntry(const TypeData& type, MEMBERID memid, WORD wFlags) {
  const FuncData* method = nullptr;
  const FuncData* get = nullptr;
  for (const FuncData& f : type.funcs) {
    if (f.desc.memid != memid) continue;
    if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      if (f.desc.invkind == INVOKE_PROPERTYPUT || f.desc.invkind == INVOKE_PROPERTYPUTREF) {
        return &f;
      }
      continue;
    }
    if (f.desc.invkind == INVOKE_FUNC && (wFlags & DISPATCH_METHOD) != 0) method = &f;
    if (f.desc.invkind == INVOKE_PROPERTYGET && (wFlags & DISPATCH_PROPERTYGET) != 0) get = &f;
  }
  return method != nullptr ? method : get;
}

// Call: the converted arguments of one call and what they own.
class Call {
 public:
  explicit Call(std::size_t params) : values_(params), holders_(params), args_(params + 1) {
    for (VARIANT& v : values_) VariantInit(&v);
  }
  ~Call() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  VARIANT& value(std::size_t i) { return values_[i]; }
  // ByValue / ByPointer: parameter i is passed as the value held in value(i), or as `pointer`.
  void ByValue(std::size_t i) { args_[i + 1] = &values_[i].llVal; }
  void ByPointer(std::size_t i, void* pointer) {
    holders_[i] = pointer;
    args_[i + 1] = &holders_[i];
  }
  void** args(void** self) {
    args_[0] = self;
    return args_.data();
  }

 private:
  std::vector<VARIANT> values_;
  std::vector<void*> holders_;
  std::vector<void*> args_;
};

}  // namespace

HRESULT InvokeMember(const TypeLibrary& library, const TypeData& type, void* instance,
                     MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                     EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (instance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  const DISPPARAMS& dp = *pDispParams;
  if ((dp.cArgs != 0 && dp.rgvarg == nullptr) || dp.cNamedArgs > dp.cArgs ||
      (dp.cNamedArgs != 0 && dp.rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  const FuncData* entry = FindEntry(type, memid, wFlags);
  if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
  const FUNCDESC& fd = entry->desc;
  if (fd.elemdescFunc.tdesc.vt != VT_HRESULT) return DISP_E_BADVARTYPE;

  if (fd.invkind == INVOKE_PROPERTYPUT || fd.invkind == INVOKE_PROPERTYPUTREF) {
    // The value of a put is the one named argument DISPID_PROPERTYPUT.
    if (dp.cNamedArgs != 1 || dp.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      return dp.cNamedArgs == 0 ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
    }
  } else if (dp.cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  UINT expected = 0;
  for (const ELEMDESC& e : entry->params) {
    if ((e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) ++expected;
  }
  if (dp.cArgs != expected) return DISP_E_BADPARAMCOUNT;

  const std::size_t count = entry->params.size();
  std::vector<ffi_type*> types(count + 1, &ffi_type_pointer);
  Call call(count);
  std::ptrdiff_t result_index = -1;
  VARTYPE result_vt = VT_EMPTY;
  UINT arg = 0;  // arguments in call order; DISPPARAMS holds them last first
  for (std::size_t i = 0; i < count; ++i) {
    const ELEMDESC& e = entry->params[i];
    const bool retval = (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0;
    Scalar scalar{};
    if (e.tdesc.vt == VT_PTR) {
      if (!ScalarOf(library, *e.tdesc.lptdesc, &scalar)) return DISP_E_BADVARTYPE;
      if (retval) {
        // The value comes back in a local of the pointed-to type.
        call.value(i).vt = VT_EMPTY;
        call.value(i).llVal = 0;
        call.ByPointer(i, &call.value(i).llVal);
        result_index = static_cast<std::ptrdiff_t>(i);
        // An INT value is handed out as the 32-bit integer automation clients read (VT_I4).
        result_vt = scalar.vt == VT_INT ? static_cast<VARTYPE>(VT_I4) : scalar.vt;
        continue;
      }
      // An out or in-out parameter: the caller passes a reference of the pointed-to type.
      VARIANT& given = dp.rgvarg[dp.cArgs - 1 - arg];
      if (given.vt != (VT_BYREF | scalar.vt) || given.byref == nullptr) {
        if (puArgErr != nullptr) *puArgErr = dp.cArgs - 1 - arg;
        return DISP_E_TYPEMISMATCH;
      }
      call.ByPointer(i, given.byref);
    } else {
      if (retval || !ScalarOf(library, e.tdesc, &scalar)) return DISP_E_BADVARTYPE;
      const HRESULT hr =
          VariantChangeType(&call.value(i), &dp.rgvarg[dp.cArgs - 1 - arg], 0, scalar.vt);
      if (FAILED(hr)) {
        if (puArgErr != nullptr) *puArgErr = dp.cArgs - 1 - arg;
        return hr;
      }
      call.ByValue(i);
      types[i + 1] = scalar.type;
    }
    ++arg;
  }

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count + 1), &ffi_type_sint32,
                   types.data()) != FFI_OK) {
    return DISP_E_BADVARTYPE;
  }
  void* const* vtable = *static_cast<void* const* const*>(instance);
  void* target = vtable[static_cast<std::size_t>(fd.oVft) / sizeof(void*)];
  void* self = instance;
  ffi_arg returned = 0;
  ffi_call(&cif, reinterpret_cast<void (*)()>(target), &returned, call.args(&self));
  const auto hr = static_cast<HRESULT>(static_cast<std::uint32_t>(returned));

  if (FAILED(hr)) {
    if (pExcepInfo != nullptr) {
      *pExcepInfo = EXCEPINFO{};
      pExcepInfo->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }
  if (result_index >= 0) {
    // The entry filled the local; it becomes the caller's result (or is freed).
    VARIANT& value = call.value(static_cast<std::size_t>(result_index));
    value.vt = result_vt;
    if (pVarResult != nullptr) {
      *pVarResult = value;
      VariantInit(&value);
    }
  } else if (pVarResult != nullptr) {
    VariantInit(pVarResult);
  }
  return S_OK;
}

}  // namespace platform::com::typelib
