// Name lookup and call checks of the table-driven IDispatch.
#include "platform/com/dispatch_table.h"

namespace platform::com {
namespace {

// Only ASCII A–Z are folded; any other character, accented letters included, must match exactly.
char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Walks the ASCII name's length and then requires the wide name to end at that same point:
// "CertStore" stops at its zero inside the loop, while "CertStorePems" fails the final check
// against "CertStorePem". The unsigned char cast keeps a byte above 0x7F from wrapping to a large
// char16_t.
bool SameNameNoCase(const char16_t* wide, std::string_view ascii) {
  size_t i = 0;
  for (; i < ascii.size(); ++i) {
    if (wide[i] == u'\0') return false;
    if (AsciiLower(wide[i]) != AsciiLower(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return wide[i] == u'\0';
}

}  // namespace

// Maps call order to DISPPARAMS order: with cArgs 2, index 0 (the first argument written) is
// rgvarg[1].
VARIANT* DispatchArgs::Raw(UINT index) const {
  if (index >= params_.cArgs || params_.rgvarg == nullptr) return nullptr;
  return &params_.rgvarg[params_.cArgs - 1 - index];
}

HRESULT DispatchArgs::Get(UINT index, VARTYPE vt, VARIANT* out) const {
  VARIANT* arg = Raw(index);
  if (arg == nullptr) return DISP_E_BADPARAMCOUNT;
  HRESULT hr = VariantChangeType(out, arg, 0, vt);
  // On failure puArgErr gets the rgvarg position, not the call index: with cArgs 2, index 1
  // reports 0. An index past the arguments returns before this and leaves it untouched.
  if (FAILED(hr) && arg_err_ != nullptr) *arg_err_ = params_.cArgs - 1 - index;
  return hr;
}

// Linear scan; with duplicate DISPIDs the first member listed wins.
const DispatchMember* DispatchTable::Find(DISPID dispid) const {
  for (const DispatchMember& m : members_) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

HRESULT DispatchTable::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                     DISPID* rgDispId) const {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // Zero names succeed before the arrays are checked, so null arrays pass in that case.
  if (cNames == 0) return S_OK;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_INVALIDARG;
  // Every slot is preset to DISPID_UNKNOWN, so names not resolved below come back marked unknown.
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  if (rgszNames[0] == nullptr) return DISP_E_UNKNOWNNAME;
  for (const DispatchMember& m : members_) {
    if (SameNameNoCase(rgszNames[0], m.name)) {
      rgDispId[0] = m.dispid;
      // Only the first name is resolved. Further names would be argument names, which no member
      // has, so the DISPID is still written but the call reports DISP_E_UNKNOWNNAME.
      return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchTable::Invoke(void* object, DISPID dispIdMember, REFIID riid, WORD wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr) const {
  // The riid check precedes the null check on pDispParams, so a wrong riid with null parameters
  // still gives DISP_E_UNKNOWNINTERFACE.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (pDispParams == nullptr) return E_INVALIDARG;
  const DispatchMember* member = Find(dispIdMember);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (pDispParams->cArgs != 0 && pDispParams->rgvarg == nullptr) return E_INVALIDARG;
  // Named arguments are counted within cArgs and need their DISPID array.
  if (pDispParams->cNamedArgs > pDispParams->cArgs ||
      (pDispParams->cNamedArgs != 0 && pDispParams->rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }

  // A put wins over the other kinds; callers often ask for METHOD | PROPERTYGET together.
  WORD kind = 0;
  // METHOD is chosen only when the member takes methods, so METHOD | PROPERTYGET on a
  // property-only member falls through to a get.
  if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    kind = DISPATCH_PROPERTYPUT;
  } else if ((wFlags & DISPATCH_METHOD) != 0 && (member->kinds & DISPATCH_METHOD) != 0) {
    kind = DISPATCH_METHOD;
  } else if ((wFlags & DISPATCH_PROPERTYGET) != 0) {
    kind = DISPATCH_PROPERTYGET;
  }
  // kind stays 0 when wFlags holds none of the recognized bits.
  if (kind == 0 || (member->kinds & kind) == 0) return DISP_E_MEMBERNOTFOUND;

  if (kind == DISPATCH_PROPERTYPUT) {
    // The value of a put is the one named argument DISPID_PROPERTYPUT.
    if (pDispParams->cNamedArgs != 1 || pDispParams->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      // No named argument at all means the value is missing; a wrong one means a named argument
      // the member does not take.
      return pDispParams->cNamedArgs == 0 ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
    }
    if (pDispParams->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  } else {
    if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    // A get takes no arguments and a method exactly arg_count; there are no optional arguments.
    UINT expected = kind == DISPATCH_METHOD ? member->arg_count : 0;
    if (pDispParams->cArgs != expected) return DISP_E_BADPARAMCOUNT;
  }
  // Initialized before the member runs, so a member that fails or writes nothing leaves VT_EMPTY.
  if (pVarResult != nullptr) VariantInit(pVarResult);
  DispatchArgs args(*pDispParams, puArgErr);
  // A put gets no result slot even when the caller passed one.
  return member->invoke(object, kind, args, kind == DISPATCH_PROPERTYPUT ? nullptr : pVarResult);
}

}  // namespace platform::com
