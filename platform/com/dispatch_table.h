// A table-driven IDispatch: a module lists its members (name, DISPID, the kinds of call each
// takes, the number of arguments and a function to run), and DispatchTable answers
// GetIDsOfNames (names compared without regard to case) and Invoke (checks, then runs the
// member). Argument access goes through DispatchArgs, which converts with VariantChangeType.
#pragma once

#include <span>
#include <string_view>

#include "platform/com/dispatch.h"

namespace platform::com {

// DispatchArgs: the positional arguments of one Invoke, in call order (index 0 is the first
// argument the caller wrote, which DISPPARAMS stores last).
class DispatchArgs {
 public:
  DispatchArgs(const DISPPARAMS& params, UINT* arg_err) : params_(params), arg_err_(arg_err) {}

  UINT count() const { return params_.cArgs; }
  // Get: argument `index` converted to `vt` into the caller's *out (VariantInit'ed; the caller
  // clears it). On failure (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADPARAMCOUNT for an
  // index beyond the arguments) *puArgErr names the argument as Invoke reports it.
  HRESULT Get(UINT index, VARTYPE vt, VARIANT* out) const;
  // Raw: the argument as passed (references included), or null beyond the arguments.
  VARIANT* Raw(UINT index) const;

 private:
  const DISPPARAMS& params_;
  UINT* arg_err_;
};

// Runs one member on `object` for a call of `kind` (one of DISPATCH_METHOD,
// DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT); `result` may be null when the caller wants none.
using DispatchInvoker = HRESULT (*)(void* object, WORD kind, const DispatchArgs& args,
                                    VARIANT* result);

struct DispatchMember {
  std::string_view name;  // the member's name (ASCII)
  DISPID dispid;
  WORD kinds;      // DISPATCH_METHOD, DISPATCH_PROPERTYGET and/or DISPATCH_PROPERTYPUT
  UINT arg_count;  // arguments a method takes (a put always takes its one value)
  DispatchInvoker invoke;
};

class DispatchTable {
 public:
  // The table must outlive this object (module tables are static data).
  explicit DispatchTable(std::span<const DispatchMember> members) : members_(members) {}

  // GetIDsOfNames: IDispatch semantics. rgszNames[0] is a member name; further names would be
  // argument names, which no member has. Unknown names get DISPID_UNKNOWN and the call returns
  // DISP_E_UNKNOWNNAME; a riid other than IID_NULL gives DISP_E_UNKNOWNINTERFACE.
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) const;

  // Invoke: IDispatch semantics for `object`: DISP_E_UNKNOWNINTERFACE, DISP_E_MEMBERNOTFOUND
  // (unknown DISPID or a kind of call the member does not take), DISP_E_BADPARAMCOUNT,
  // DISP_E_NONAMEDARGS / DISP_E_PARAMNOTFOUND for named arguments other than the one value of a
  // property put; otherwise the member's result.
  HRESULT Invoke(void* object, DISPID dispIdMember, REFIID riid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr) const;

  // Find: the member with `dispid`, or null.
  const DispatchMember* Find(DISPID dispid) const;

 private:
  std::span<const DispatchMember> members_;
};

}  // namespace platform::com
