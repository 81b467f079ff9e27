// VARIANT as far as the system uses it (integers, booleans, BSTR, interface pointers, byte
// arrays, by-reference values), with VariantInit, VariantClear, VariantCopy and the integer/BSTR
// conversions of VariantChangeType.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/safearray.h"
#include "platform/win_types.h"

struct IUnknown;
struct IDispatch;

using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  // Types that only type descriptions use.
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_USERDEFINED = 29,
  VT_RECORD = 36,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    INT intVal;
    UINT uintVal;
    ULONGLONG ullVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    INT* pintVal;
    UINT* puintVal;
    ULONGLONG* pullVal;
    void* byref;
  };
};

using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// C linkage under the Windows names, so C and ctypes callers reach them as on Windows.
extern "C" {

// VariantInit: marks the variant VT_EMPTY without looking at what it held.
void VariantInit(VARIANTARG* pvarg);
// VariantClear: frees what the variant owns (BSTR, array, interface reference; nothing for
// VT_BYREF) and makes it VT_EMPTY. DISP_E_BADVARTYPE for a type this layer does not know,
// DISP_E_ARRAYISLOCKED for an array being accessed; the variant is then unchanged.
HRESULT VariantClear(VARIANTARG* pvarg);
// VariantCopy: clears *pvargDest and makes it a deep copy of *pvargSrc (new BSTR, new array,
// AddRef on interfaces; VT_BYREF copies the reference). E_INVALIDARG for null arguments,
// DISP_E_BADVARTYPE for an unknown type, E_OUTOFMEMORY when out of memory.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// VariantChangeType: converts *pvarSrc (dereferenced when VT_BYREF) to `vt` into *pvargDest,
// which may be the same variant; the destination changes only on success. Integers convert
// with range checks (DISP_E_OVERFLOW), to and from decimal text in a BSTR; VT_BOOL is 0 / -1,
// written as "True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL; VT_EMPTY becomes 0 or
// an empty BSTR. Anything else is DISP_E_TYPEMISMATCH (DISP_E_BADVARTYPE for unknown types).
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);

}  // extern "C"
