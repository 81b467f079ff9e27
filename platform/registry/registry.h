// The registry as the system's Windows code used it: HKEY_CURRENT_USER and HKEY_CLASSES_ROOT as
// per-user hives, HKEY_LOCAL_MACHINE read-only, with the calls, value types, size rules and
// Win32 error codes of the Windows API. Key and value names are case-insensitive. The "A" calls
// take names and REG_SZ data in the ANSI code page (1250), the "W" calls UTF-16; hives keep text
// as UTF-8.
//
// Where the hives live: HKEY_CURRENT_USER in "user.hive" and HKEY_CLASSES_ROOT in "classes.hive"
// in platform::UserStateDir(UserState::kRegistry) (under $NODRIM_HOME/registry when NODRIM_HOME
// is set, read anew at every open). HKEY_LOCAL_MACHINE is read-only and comes from
// MachineHivePath(): $NODRIM_HOME/registry/machine.hive when NODRIM_HOME is set, else
// /etc/nodrim/registry/machine.hive; administrators and tests write that file directly, in the
// text form described in platform/registry/hive_text.h. A missing hive file is an empty hive.
// A hive file that cannot be parsed fails every call that needs it with ERROR_BADDB and is
// never overwritten. Writes replace the file atomically under a lock that all processes share.
//
// Limits: a key name level <= 255 UTF-16 units, a value name <= 16383, at most 512 levels, value
// data <= 1 MiB as stored (texts as UTF-8); beyond them calls give ERROR_INVALID_PARAMETER. Texts
// (REG_SZ, REG_EXPAND_SZ) end at their first NUL and are returned with one; every other type
// keeps its bytes. Keys carry no class and no volatile option. Subkeys enumerate in
// case-insensitive name order, values in the order first written. A handle keeps the rights it
// was opened with: KEY_QUERY_VALUE to read values, KEY_SET_VALUE to change them,
// KEY_ENUMERATE_SUB_KEYS to list subkeys, KEY_CREATE_SUB_KEY to create a new key below it.
// HKEY_CLASSES_ROOT is a hive of its own, not a view of other keys.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/win_error.h"
#include "platform/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);
LONG RegOpenKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     PHKEY phkResult, DWORD* lpdwDisposition);
LONG RegCreateKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD Reserved, WCHAR* lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     PHKEY phkResult, DWORD* lpdwDisposition);
LONG RegCreateKeyA(HKEY hKey, const char* lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);

// RegQueryValueExA/W: with lpData NULL and lpcbData set, stores the size needed; a buffer too
// small gives ERROR_MORE_DATA with the size needed in *lpcbData. REG_SZ sizes count the
// terminating NUL, in bytes.
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);
LONG RegQueryValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegSetValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);
LONG RegDeleteValueW(HKEY hKey, const WCHAR* lpValueName);
// RegDeleteKeyA/W: deletes a key that has no subkeys.
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);
LONG RegDeleteKeyW(HKEY hKey, const WCHAR* lpSubKey);
// RegDeleteTreeA/W: deletes the subkey with everything under it (NULL: everything under hKey).
LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey);
LONG RegDeleteTreeW(HKEY hKey, const WCHAR* lpSubKey);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   char* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, WCHAR* lpName, DWORD* lpcchName, DWORD* lpReserved,
                   WCHAR* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, WCHAR* lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

namespace platform::registry {

// MachineHivePath: the file HKEY_LOCAL_MACHINE is read from (see the top of this file).
std::filesystem::path MachineHivePath();

// HivePath: the file behind the predefined key `root` (HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or
// HKEY_LOCAL_MACHINE) as the environment now says; empty for any other key or when no per-user
// folder can be found.
std::filesystem::path HivePath(HKEY root);

}  // namespace platform::registry
