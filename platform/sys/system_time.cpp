// The system clock (CLOCK_REALTIME) and local time through localtime_r and the TZ rules.
#include "platform/sys/system_time.h"

#include <time.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// The local zone's offset from UTC, in seconds east, at the instant `unix_seconds`.
std::optional<std::int64_t> UtcOffsetAt(std::int64_t unix_seconds) {
  ::tzset();  // localtime_r alone reads TZ only once per process
  time_t t = static_cast<time_t>(unix_seconds);
  tm broken{};
  if (::localtime_r(&t, &broken) == nullptr) return std::nullopt;
  return broken.tm_gmtoff;
}

// The FILETIME `ticks + offset_seconds`, when the result stays in 0 .. 2^63 - 1.
bool ShiftFileTime(std::uint64_t ticks, std::int64_t offset_seconds, FILETIME* out) {
  std::int64_t shift = offset_seconds * platform::kFileTimeTicksPerSecond;
  if (shift < 0 && ticks < static_cast<std::uint64_t>(-shift)) return false;
  if (shift > 0 && ticks > platform::kMaxFileTimeTicks - static_cast<std::uint64_t>(shift)) {
    return false;
  }
  *out = platform::TicksToFileTime(ticks + static_cast<std::uint64_t>(shift));
  return true;
}

FILETIME NowAsFileTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return platform::TimespecToFileTime(now).value_or(FILETIME{0, 0});
}

BOOL InvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

void GetSystemTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  FILETIME now = NowAsFileTime();
  FileTimeToSystemTime(&now, lpSystemTime);
}

void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  *lpSystemTimeAsFileTime = NowAsFileTime();
}

void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  FILETIME now = NowAsFileTime();
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&now, &local)) local = now;
  FileTimeToSystemTime(&local, lpSystemTime);
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return InvalidParameter();
  std::uint64_t ticks = platform::FileTimeToTicks(*lpFileTime);
  if (ticks > platform::kMaxFileTimeTicks) return InvalidParameter();
  std::optional<std::int64_t> offset = UtcOffsetAt(platform::FileTimeToTimeT(*lpFileTime));
  if (!offset || !ShiftFileTime(ticks, *offset, lpLocalFileTime)) return InvalidParameter();
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
  if (lpLocalFileTime == nullptr || lpFileTime == nullptr) return InvalidParameter();
  std::uint64_t ticks = platform::FileTimeToTicks(*lpLocalFileTime);
  if (ticks > platform::kMaxFileTimeTicks) return InvalidParameter();
  // The wall-clock seconds read as if they were UTC; the zone's offsets a day either side are
  // the only candidates (no zone changes its offset twice within two days).
  std::int64_t wall = platform::FileTimeToTimeT(*lpLocalFileTime);
  std::optional<std::int64_t> before = UtcOffsetAt(wall - kSecondsPerDay);
  std::optional<std::int64_t> after = UtcOffsetAt(wall + kSecondsPerDay);
  if (!before || !after) return InvalidParameter();
  std::int64_t chosen = *before;  // also the answer for a skipped local time
  for (std::int64_t candidate : std::array{*before, *after}) {
    if (UtcOffsetAt(wall - candidate) == candidate) {
      chosen = candidate;
      break;
    }
  }
  if (!ShiftFileTime(ticks, -chosen, lpFileTime)) return InvalidParameter();
  return TRUE;
}
