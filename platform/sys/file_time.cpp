// FILETIME calendar conversions and conversions to and from std::chrono, time_t and timespec.
#include "platform/sys/file_time.h"

#include <limits>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::sys_days;

// The FILETIME epoch, 1601-01-01 00:00:00 UTC.
constexpr sys_days kFileTimeEpoch = sys_days{std::chrono::year{1601} / 1 / 1};

// Year bounds accepted by SystemTimeToFileTime; 30827 is the last whole year below the 2^63 - 1
// count, which itself lies in 30828.
constexpr int kMinSystemTimeYear = 1601;
constexpr int kMaxSystemTimeYear = 30827;

// Ticks counted from 1970 (may be negative), computed without signed overflow.
constexpr std::int64_t UnixTicks(const FILETIME& ft) {
  // The subtraction is done unsigned and wraps modulo 2^64; the cast back gives the signed
  // distance. Example: count 0 (1601) yields -116'444'736'000'000'000.
  return static_cast<std::int64_t>(FileTimeToTicks(ft) -
                                   static_cast<std::uint64_t>(kUnixEpochFileTime));
}

// The FILETIME of a tick count since 1970, when it lies in 0 .. 2^63 - 1.
std::optional<FILETIME> FromUnixTicks(std::int64_t unix_ticks) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The lower bound is FILETIME 0 (1601); the upper bound is rearranged as kMax - epoch so the
  // addition below cannot overflow.
  if (unix_ticks < -kUnixEpochFileTime || unix_ticks > kMax - kUnixEpochFileTime) {
    return std::nullopt;
  }
  return TicksToFileTime(static_cast<std::uint64_t>(unix_ticks + kUnixEpochFileTime));
}

}  // namespace

FileTimePoint FileTimeToTimePoint(const FILETIME& ft) {
  // sys_time's epoch is 1970, so the tick count since 1970 is the time point's duration.
  return FileTimePoint{FileTimeDuration{UnixTicks(ft)}};
}

std::optional<FILETIME> TimePointToFileTime(FileTimePoint tp) {
  return FromUnixTicks(tp.time_since_epoch().count());
}

std::optional<std::chrono::system_clock::time_point> FileTimeToSystemClock(const FILETIME& ft) {
  using Clock = std::chrono::system_clock;
  // The clock's limits in FILETIME units, rounded inwards.
  constexpr auto kMax = floor<FileTimeDuration>(Clock::duration::max());
  // Both limits are rounded inwards so every accepted tick count converts back into the clock's
  // duration without overflow.
  constexpr auto kMin = std::chrono::ceil<FileTimeDuration>(Clock::duration::min());
  // Must come before UnixTicks, which would read such a count as negative.
  if (FileTimeToTicks(ft) > kMaxFileTimeTicks) return std::nullopt;
  FileTimeDuration d{UnixTicks(ft)};
  // With nanosecond clocks count 0 (1601) is about -1.16e19 ns, below the int64 minimum, so it is
  // refused here.
  if (d > kMax || d < kMin) return std::nullopt;
  return Clock::time_point{std::chrono::duration_cast<Clock::duration>(d)};
}

std::optional<FILETIME> SystemClockToFileTime(std::chrono::system_clock::time_point tp) {
  // floor rounds towards the past, so -50 ns becomes -1 tick rather than 0.
  return TimePointToFileTime(floor<FileTimeDuration>(tp));
}

std::int64_t FileTimeToTimeT(const FILETIME& ft) {
  // Rounds down, not towards zero: half a second before 1970 gives -1.
  return floor<std::chrono::seconds>(FileTimeDuration{UnixTicks(ft)}).count();
}

std::optional<FILETIME> TimeTToFileTime(std::int64_t t) {
  constexpr std::int64_t kLimit =
      std::numeric_limits<std::int64_t>::max() / kFileTimeTicksPerSecond;
  // kLimit keeps t * 10'000'000 from overflowing int64; FromUnixTicks then applies the real
  // FILETIME bounds.
  if (t > kLimit || t < -kLimit) return std::nullopt;
  return FromUnixTicks(t * kFileTimeTicksPerSecond);
}

timespec FileTimeToTimespec(const FILETIME& ft) {
  FileTimeDuration d{UnixTicks(ft)};
  auto seconds = floor<std::chrono::seconds>(d);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds.count());
  // The remainder after flooring is 0..9'999'999 ticks, so tv_nsec stays in 0..999'999'900.
  // Example: -5'000'000 ticks gives tv_sec -1 and tv_nsec 500'000'000.
  ts.tv_nsec = static_cast<long>((d - seconds).count() * 100);
  return ts;
}

std::optional<FILETIME> TimespecToFileTime(const timespec& ts) {
  // Out-of-range nanoseconds are refused rather than normalised into tv_sec.
  if (ts.tv_nsec < 0 || ts.tv_nsec > 999'999'999) return std::nullopt;
  std::optional<FILETIME> whole = TimeTToFileTime(ts.tv_sec);
  if (!whole) return std::nullopt;
  std::uint64_t ticks = FileTimeToTicks(*whole) + static_cast<std::uint64_t>(ts.tv_nsec / 100);
  // A whole-second count at the top of the range plus up to 9'999'999 ticks can pass 2^63 - 1; the
  // unsigned addition cannot overflow before this check.
  if (ticks > kMaxFileTimeTicks) return std::nullopt;
  return TicksToFileTime(ticks);
}

}  // namespace platform

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  using namespace std::chrono;
  if (lpFileTime == nullptr || lpSystemTime == nullptr ||
      platform::FileTimeToTicks(*lpFileTime) > platform::kMaxFileTimeTicks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The check above keeps the count at or below 2^63 - 1, so the signed cast stays non-negative.
  auto since_epoch = platform::FileTimeDuration{
      static_cast<std::int64_t>(platform::FileTimeToTicks(*lpFileTime))};
  auto whole_days = floor<days>(since_epoch);
  sys_days day = platform::kFileTimeEpoch + whole_days;
  year_month_day ymd{day};
  // What is left after whole days is under 24 hours, which hh_mm_ss splits into fields.
  hh_mm_ss<platform::FileTimeDuration> tod{since_epoch - whole_days};
  lpSystemTime->wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
  lpSystemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
  // c_encoding numbers Sunday as 0, the same numbering as wDayOfWeek and `date +%w`.
  lpSystemTime->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
  lpSystemTime->wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
  lpSystemTime->wHour = static_cast<WORD>(tod.hours().count());
  lpSystemTime->wMinute = static_cast<WORD>(tod.minutes().count());
  lpSystemTime->wSecond = static_cast<WORD>(tod.seconds().count());
  // Sub-millisecond ticks are dropped: 1'239'999 ticks after a second give 123 ms.
  lpSystemTime->wMilliseconds = static_cast<WORD>(floor<milliseconds>(tod.subseconds()).count());
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
  using namespace std::chrono;
  if (lpSystemTime == nullptr || lpFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  year_month_day ymd{year{st.wYear}, month{st.wMonth}, day{st.wDay}};
  // ymd.ok() rejects month 0 or 13, day 0 and 29 February of a common year, but accepts years far
  // outside the FILETIME range, so the year is checked separately.
  if (st.wYear < platform::kMinSystemTimeYear || st.wYear > platform::kMaxSystemTimeYear ||
      !ymd.ok() || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto since_epoch = sys_days{ymd} - platform::kFileTimeEpoch + hours{st.wHour} +
                     minutes{st.wMinute} + seconds{st.wSecond} + milliseconds{st.wMilliseconds};
  // Milliseconds convert exactly (times 10'000); the year bounds keep the count between 0 and 2^63
  // - 1.
  auto ticks = duration_cast<platform::FileTimeDuration>(since_epoch).count();
  *lpFileTime = platform::TicksToFileTime(static_cast<std::uint64_t>(ticks));
  return TRUE;
}

LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  std::uint64_t a = platform::FileTimeToTicks(*lpFileTime1);
  std::uint64_t b = platform::FileTimeToTicks(*lpFileTime2);
  // Both counts are unsigned, so a count with the top bit set compares as later, not as negative.
  return a < b ? -1 : (a > b ? 1 : 0);
}
