// SAFEARRAY of bytes (VT_UI1), one dimension, with the OLE Automation calls and error codes the
// system uses. The descriptor and its data are one malloc block.
#pragma once

#include "platform/com/hresult.h"
#include "platform/win_types.h"

using VARTYPE = USHORT;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

using LPSAFEARRAY = SAFEARRAY*;

inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// C linkage under the Windows names, so C and ctypes callers reach them as on Windows.
extern "C" {

// SafeArrayCreate: a new zero-filled array of `vt` (only VT_UI1) with `cDims` (only 1) bounds.
// Null for another type, another dimension count, a null `rgsabound` or no memory. The caller
// frees it with SafeArrayDestroy.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// SafeArrayCreateVector: the same for one dimension given by its lower bound and size.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// SafeArrayDestroy: frees the array; S_OK for null; DISP_E_ARRAYISLOCKED while it is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// SafeArrayCopy: a new array with the same bounds and bytes in *ppsaOut (null for a null psa).
// E_INVALIDARG for a null ppsaOut, E_OUTOFMEMORY when out of memory.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// SafeArrayAccessData: locks the array and gives its data; E_INVALIDARG for null arguments.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
// SafeArrayUnaccessData: undoes one access; E_UNEXPECTED when not locked.
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// SafeArrayGetDim: the number of dimensions (0 for null).
UINT SafeArrayGetDim(SAFEARRAY* psa);
// SafeArrayGetElemsize: the size of one element (0 for null).
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// SafeArrayGetLBound / GetUBound: bounds of dimension `nDim` (1-based); DISP_E_BADINDEX for a
// dimension the array lacks, E_INVALIDARG for null arguments. The upper bound of an empty
// dimension is lower bound - 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// SafeArrayGetVartype: the element type; E_INVALIDARG for null arguments.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);

}  // extern "C"
