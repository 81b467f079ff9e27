// FILETIME arithmetic: the calendar conversions FileTimeToSystemTime / SystemTimeToFileTime,
// CompareFileTime, and conversions between FILETIME and the C++ and POSIX time types.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>

#include "platform/win_types.h"

// FileTimeToSystemTime: breaks a UTC FILETIME into calendar fields (wDayOfWeek filled in).
// Returns FALSE with ERROR_INVALID_PARAMETER for a null pointer or a value of 2^63 or more.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

// SystemTimeToFileTime: the FILETIME of the calendar fields (wDayOfWeek is ignored). Returns
// FALSE with ERROR_INVALID_PARAMETER when a field is out of range (year 1601-30827, month 1-12,
// a day the month has, hour < 24, minute < 60, second < 60, milliseconds < 1000).
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);

// CompareFileTime: -1, 0 or 1 as the first time is earlier than, equal to or later than the
// second (both read as unsigned 64-bit counts).
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

namespace platform {

// One FILETIME unit (100 ns) as a std::chrono duration, and a point of the system clock in it.
using FileTimeDuration = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using FileTimePoint = std::chrono::sys_time<FileTimeDuration>;

inline constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
// 1970-01-01 00:00:00 UTC as a FILETIME count.
inline constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;
// The largest count the calendar calls accept (FILETIME is signed for them).
inline constexpr std::uint64_t kMaxFileTimeTicks = 0x7FFF'FFFF'FFFF'FFFFull;

// FileTimeToTicks / TicksToFileTime: the FILETIME halves joined into one count and split again.
constexpr std::uint64_t FileTimeToTicks(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}
constexpr FILETIME TicksToFileTime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFF'FFFFu), static_cast<DWORD>(ticks >> 32)};
}

// FileTimeToTimePoint: the exact instant of a FILETIME (valid for every count up to 2^63 - 1;
// larger counts are read modulo 2^64 as negative and should be refused by the caller).
FileTimePoint FileTimeToTimePoint(const FILETIME& ft);
// TimePointToFileTime: the FILETIME of an instant; nullopt before 1601 or beyond 2^63 - 1 units.
std::optional<FILETIME> TimePointToFileTime(FileTimePoint tp);

// FileTimeToSystemClock: the FILETIME as a system_clock point (nanoseconds); nullopt when the
// clock cannot represent it (roughly outside 1678-2262).
std::optional<std::chrono::system_clock::time_point> FileTimeToSystemClock(const FILETIME& ft);
// SystemClockToFileTime: the instant rounded down to 100 ns; nullopt before 1601.
std::optional<FILETIME> SystemClockToFileTime(std::chrono::system_clock::time_point tp);

// FileTimeToTimeT: whole seconds since 1970, rounded down (negative before 1970).
std::int64_t FileTimeToTimeT(const FILETIME& ft);
// TimeTToFileTime: the FILETIME of a time_t; nullopt outside the FILETIME range.
std::optional<FILETIME> TimeTToFileTime(std::int64_t t);

// FileTimeToTimespec: seconds and nanoseconds since 1970 (tv_nsec in 0..999999900).
timespec FileTimeToTimespec(const FILETIME& ft);
// TimespecToFileTime: the instant rounded down to 100 ns; nullopt when tv_nsec is not in
// 0..999999999 or the instant is outside the FILETIME range.
std::optional<FILETIME> TimespecToFileTime(const timespec& ts);

}  // namespace platform
