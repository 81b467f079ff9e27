// GUID, IID and CLSID as the COM calls use them, their registry text form ("{8-4-4-4-12}", upper
// case) in both directions, and equality.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/win_types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Characters of a GUID in registry form with braces, terminator included.
inline constexpr int kGuidStringChars = 39;

// C linkage under the Windows names, so C and ctypes callers reach them as on Windows.
extern "C" {

// StringFromGUID2: writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and a NUL into `lpsz`.
// Returns the characters written including the NUL (39), or 0 when `cchMax` is too small or
// `lpsz` is null.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// CLSIDFromString: parses the braced registry form into *pclsid. A null string gives CLSID_NULL.
// Returns S_OK, E_INVALIDARG for a null out pointer, CO_E_CLASSSTRING for malformed text (and
// *pclsid is then CLSID_NULL).
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

// IIDFromString: as CLSIDFromString for interface identifiers; malformed text gives
// E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

}  // extern "C"

namespace platform {

// GuidToString: the registry form in upper case, with or without the braces.
std::string GuidToString(const GUID& guid, bool braces = true);

// ParseGuid: reads a GUID in registry form, with or without braces (hex digits of either case);
// nothing else may surround it. Returns nullopt for anything else.
std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(std::u16string_view text);

}  // namespace platform
