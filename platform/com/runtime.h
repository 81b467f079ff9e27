// The COM run-time for in-process servers: per-thread apartments, GUID generation, task
// memory, ProgID lookup, activation through HKEY_CLASSES_ROOT ("CLSID\{...}\InprocServer32"
// names the module by absolute path; each module is loaded once and kept until
// CoFreeUnusedLibraries finds it unused) and a process-local running object table.
#pragma once

#include <cstddef>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/win_types.h"

using SIZE_T = std::size_t;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;

// C linkage under the Windows names, so C and ctypes callers reach them as on Windows.
extern "C" {

// CoInitialize / CoInitializeEx: enters this thread into an apartment. S_OK the first time,
// S_FALSE when the thread is already in an apartment of the same kind (each success needs a
// CoUninitialize), RPC_E_CHANGED_MODE for the other kind, E_INVALIDARG for a non-null reserved
// pointer or unknown flags.
HRESULT CoInitialize(void* pvReserved);
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
// CoUninitialize: undoes one successful CoInitialize(Ex) of this thread.
void CoUninitialize();

// CoCreateGuid: a new random GUID (version 4 layout) from the system's cryptographic source.
// E_INVALIDARG for a null pointer, E_FAIL when no random bytes could be had.
HRESULT CoCreateGuid(GUID* pguid);

// CoTaskMemAlloc / CoTaskMemRealloc / CoTaskMemFree: the task allocator (malloc); memory that a
// COM call hands out for the caller to free. CoTaskMemFree(nullptr) is a no-op.
void* CoTaskMemAlloc(SIZE_T cb);
void* CoTaskMemRealloc(void* pv, SIZE_T cb);
void CoTaskMemFree(void* pv);

// CLSIDFromProgID: the class of a ProgID from HKCR "<ProgID>\CLSID"; a ProgID with a "CurVer"
// subkey stands for the ProgID named there (when that one resolves). CO_E_CLASSSTRING when the
// ProgID is not registered or its CLSID text is malformed, E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// ProgIDFromCLSID: the ProgID registered under HKCR "CLSID\{...}\ProgID", in memory from
// CoTaskMemAlloc that the caller frees. REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// CoGetClassObject: the class object of `rclsid` from its in-process server. Needs this thread
// in an apartment (CO_E_NOTINITIALIZED). REGDB_E_CLASSNOTREG when the class has no
// InprocServer32 entry (or the context excludes in-process servers), CO_E_DLLNOTFOUND when the
// entry is not an absolute path or no file is there, CO_E_ERRORINDLL when the module does not
// load or lacks DllGetClassObject; else what the module's DllGetClassObject returns.
// E_POINTER for a null ppv.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);
// CoCreateInstance: a new object through the class object's IClassFactory::CreateInstance; the
// errors of CoGetClassObject, then the factory's.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);
// CoFreeUnusedLibraries: asks each loaded module's DllCanUnloadNow and unloads those answering
// S_OK. Modules without DllCanUnloadNow stay.
void CoFreeUnusedLibraries();

// RegisterActiveObject: enters `punk` as the running object of `rclsid` (a strong entry holds a
// reference, a weak one does not and must be revoked before the object goes). The cookie for
// RevokeActiveObject goes into *pdwRegister. MK_S_MONIKERALREADYREGISTERED (a success) when the
// class already has a running object, which stays the one GetActiveObject finds.
HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister);
// RevokeActiveObject: removes the entry of `dwRegister`; E_INVALIDARG for an unknown cookie.
HRESULT RevokeActiveObject(DWORD dwRegister, void* pvReserved);
// GetActiveObject: the running object of `rclsid` with a new reference in *ppunk, or
// MK_E_UNAVAILABLE when there is none.
HRESULT GetActiveObject(REFCLSID rclsid, void* pvReserved, IUnknown** ppunk);

}  // extern "C"

// The entry points an in-process server exports.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
