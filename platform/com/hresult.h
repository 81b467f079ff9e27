// HRESULT values of the COM and OLE Automation calls, with Windows' numbers, and the macros that
// test and build them.
#pragma once

#include "platform/win_error.h"
#include "platform/win_types.h"

using SCODE = LONG;

// SUCCEEDED / FAILED: the severity bit decides.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Any value with the top bit set is negative and so fails; S_FALSE (1) and other positive codes
// succeed.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// MAKE_HRESULT-style constant from its unsigned 32-bit image.
constexpr HRESULT HresultFromBits(DWORD bits) { return static_cast<HRESULT>(bits); }

// Shifted into bits 16 and up by HRESULT_FROM_WIN32, giving 0x70000.
inline constexpr DWORD FACILITY_WIN32 = 7;

// HRESULT_FROM_WIN32: 0 stays S_OK, values that are already HRESULTs pass through, other codes
// land in FACILITY_WIN32 with the failure bit set.
constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
  // Zero and negative codes pass through unchanged. Others keep their low 16 bits only; for
  // example, 5 gives 5 | 0x70000 | 0x80000000 = 0x80070005, which is E_ACCESSDENIED, and 0x10005
  // gives that same value.
  return code <= 0 ? static_cast<HRESULT>(code)
                   : HresultFromBits((static_cast<DWORD>(code) & 0xFFFFu) | (FACILITY_WIN32 << 16) |
                                     0x80000000u);
}

inline constexpr HRESULT S_OK = 0;
// A success that is not S_OK, so callers that test `hr == S_OK` treat it differently from
// SUCCEEDED(hr).
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = HresultFromBits(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HresultFromBits(0x80004002);
inline constexpr HRESULT E_POINTER = HresultFromBits(0x80004003);
inline constexpr HRESULT E_ABORT = HresultFromBits(0x80004004);
// CoCreateGuid returns this when getrandom fails with anything other than EINTR.
inline constexpr HRESULT E_FAIL = HresultFromBits(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HresultFromBits(0x8000FFFF);
// Equal to HRESULT_FROM_WIN32(5); E_HANDLE below likewise equals HRESULT_FROM_WIN32(6).
inline constexpr HRESULT E_ACCESSDENIED = HresultFromBits(0x80070005);
inline constexpr HRESULT E_HANDLE = HresultFromBits(0x80070006);
// E_OUTOFMEMORY (0x8007000E) and E_INVALIDARG (0x80070057) come from platform/win_error.h.

inline constexpr HRESULT RPC_E_CHANGED_MODE = HresultFromBits(0x80010106);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HresultFromBits(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HresultFromBits(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HresultFromBits(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HresultFromBits(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HresultFromBits(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HresultFromBits(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = HresultFromBits(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = HresultFromBits(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = HresultFromBits(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = HresultFromBits(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = HresultFromBits(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HresultFromBits(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HresultFromBits(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HresultFromBits(0x8002000F);

inline constexpr HRESULT TYPE_E_REGISTRYACCESS = HresultFromBits(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HresultFromBits(0x8002801D);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = HresultFromBits(0x80028029);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HresultFromBits(0x8002802B);
inline constexpr HRESULT TYPE_E_BADMODULEKIND = HresultFromBits(0x800288BD);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = HresultFromBits(0x80028CA0);
inline constexpr HRESULT TYPE_E_OUTOFBOUNDS = HresultFromBits(0x80028CA1);
inline constexpr HRESULT TYPE_E_IOERROR = HresultFromBits(0x80028CA2);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HresultFromBits(0x80029C4A);

// ClassFactory::CreateInstance returns this for an outer object when T is not Aggregable, or when
// an aggregated instance is asked for anything but IID_IUnknown.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HresultFromBits(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HresultFromBits(0x80040111);

inline constexpr HRESULT REGDB_E_READREGDB = HresultFromBits(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = HresultFromBits(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = HresultFromBits(0x80040152);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = HresultFromBits(0x80040153);
// Returned by CoGetClassObject when the class has no InprocServer32 entry, and by ProgIDFromCLSID
// when no ProgID is registered.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HresultFromBits(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = HresultFromBits(0x80040155);

inline constexpr HRESULT SELFREG_E_TYPELIB = HresultFromBits(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = HresultFromBits(0x80040201);

// Returned by GetActiveObject when no entry matches the class.
inline constexpr HRESULT MK_E_UNAVAILABLE = HresultFromBits(0x800401E3);
// The top bit is clear, so SUCCEEDED holds even though the value is not S_OK; RegisterActiveObject
// returns it after registering a duplicate class.
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = HresultFromBits(0x000401E7);

inline constexpr HRESULT CO_E_NOTINITIALIZED = HresultFromBits(0x800401F0);
// Returned by CLSIDFromString for malformed text, and by CLSIDFromProgID for an unregistered
// ProgID.
inline constexpr HRESULT CO_E_CLASSSTRING = HresultFromBits(0x800401F3);
inline constexpr HRESULT CO_E_IIDSTRING = HresultFromBits(0x800401F4);
// CO_E_DLLNOTFOUND and CO_E_ERRORINDLL separate an InprocServer32 path that is missing or relative
// from a module that fails to load or lacks DllGetClassObject.
inline constexpr HRESULT CO_E_DLLNOTFOUND = HresultFromBits(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = HresultFromBits(0x800401F9);
