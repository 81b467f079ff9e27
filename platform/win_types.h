// Windows base types under their Windows names, with the widths the 32-bit system relied on.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using WCHAR = char16_t;
using HRESULT = std::int32_t;
using LCID = std::uint32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Calling conventions have no meaning on x86-64 Linux; kept so declarations read as specified.
#define STDMETHODCALLTYPE
#define WINAPI

// FILETIME: 100-nanosecond intervals since 1601-01-01, split in two halves as on Windows.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// SYSTEMTIME: a calendar time broken into fields (wDayOfWeek 0 = Sunday).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
