// FILETIME calendar and type conversions, checked against GNU date as the calendar oracle.
#include "platform/sys/file_time.h"

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"

namespace {

using platform::FileTimeToTicks;
using platform::TicksToFileTime;

// Seconds since 1970 of a UTC date text, and its weekday (0 = Sunday), as `date` computes them.
struct DateOracle {
  std::int64_t unix_seconds = 0;
  // -1 marks output from `date` that could not be split into seconds and weekday.
  int weekday = -1;
};

DateOracle AskDate(const std::string& utc_text) {
  std::string out = testing_support::TrimmedNewlines(
      testing_support::RunProcess({"date", "-u", "-d", utc_text, "+%s %w"}).out);
  DateOracle d;
  size_t blank = out.find(' ');
  // Output without a blank leaves the default DateOracle, which callers reject through its
  // negative weekday.
  if (blank == std::string::npos) return d;
  d.unix_seconds = std::stoll(out.substr(0, blank));
  d.weekday = std::stoi(out.substr(blank + 1));
  return d;
}

// Signed arithmetic first, so a date before 1970 stays correct: 1601 gives -11'644'473'600 *
// 10'000'000 + 116'444'736'000'000'000 = 0. Milliseconds are then added as 10'000 ticks each.
std::uint64_t ExpectedTicks(const DateOracle& d, int milliseconds) {
  return static_cast<std::uint64_t>(d.unix_seconds * platform::kFileTimeTicksPerSecond +
                                    platform::kUnixEpochFileTime) +
         static_cast<std::uint64_t>(milliseconds) * 10'000;
}

// wDayOfWeek stays 0 from value-initialisation; SystemTimeToFileTime ignores it.
SYSTEMTIME Fields(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

TEST(FileTime, FixedPointsOfTheScale) {
  SYSTEMTIME epoch = Fields(1601, 1, 1, 0, 0, 0, 0);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  EXPECT_EQ(FileTimeToTicks(ft), 0u);
  SYSTEMTIME unix_epoch = Fields(1970, 1, 1, 0, 0, 0, 0);
  ASSERT_TRUE(SystemTimeToFileTime(&unix_epoch, &ft));
  EXPECT_EQ(FileTimeToTicks(ft), 116444736000000000u);
  // The high and low 32-bit halves of that same count, checking the split done by TicksToFileTime.
  EXPECT_EQ(ft.dwHighDateTime, 0x019DB1DEu);
  EXPECT_EQ(ft.dwLowDateTime, 0xD53E8000u);
}

TEST(FileTime, CalendarDatesAgreeWithDate) {
  struct Case {
    const char* comment;
    SYSTEMTIME fields;
  };
  const Case cases[] = {
      {"the first instant of the scale", Fields(1601, 1, 1, 0, 0, 0, 0)},
      {"1601 is not a leap year", Fields(1601, 3, 1, 12, 0, 0, 1)},
      {"1900 is not a leap year (century)", Fields(1900, 3, 1, 0, 0, 0, 0)},
      {"2000 is a leap year (400 years)", Fields(2000, 2, 29, 6, 30, 15, 250)},
      {"a leap day, last millisecond", Fields(2024, 2, 29, 23, 59, 59, 999)},
      {"the day after a leap day", Fields(2024, 3, 1, 0, 0, 0, 0)},
      {"just before 1970", Fields(1969, 12, 31, 23, 59, 59, 999)},
      {"beyond 32-bit time_t", Fields(2038, 1, 19, 3, 14, 8, 7)},
      {"the last accepted instant", Fields(30827, 12, 31, 23, 59, 59, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const SYSTEMTIME& st = c.fields;
    char text[64];
    // `date` gets whole seconds only; the milliseconds enter through ExpectedTicks.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond);
    DateOracle oracle = AskDate(text);
    // A failed `date` call stops this case instead of comparing against zeros.
    ASSERT_GE(oracle.weekday, 0) << text;

    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(FileTimeToTicks(ft), ExpectedTicks(oracle, st.wMilliseconds));

    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, st.wYear);
    EXPECT_EQ(back.wMonth, st.wMonth);
    EXPECT_EQ(back.wDay, st.wDay);
    EXPECT_EQ(back.wHour, st.wHour);
    EXPECT_EQ(back.wMinute, st.wMinute);
    EXPECT_EQ(back.wSecond, st.wSecond);
    EXPECT_EQ(back.wMilliseconds, st.wMilliseconds);
    // The weekday is computed by FileTimeToSystemTime and checked against `date`, not taken from
    // the input.
    EXPECT_EQ(back.wDayOfWeek, oracle.weekday);
  }
}

TEST(FileTime, SubMillisecondUnitsAreDroppedInFields) {
  // 1'239'999 ticks is 123.9999 ms; the fields must show 123, not 124.
  FILETIME ft = TicksToFileTime(116444736000000000u + 1'239'999);  // 1970 + 123.9999 ms
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wMilliseconds, 123);
  EXPECT_EQ(st.wSecond, 0);
}

TEST(FileTime, LargestCountGivesYear30828) {
  // Windows reads counts up to 2^63 - 1; that instant lies in 30828.
  FILETIME ft = TicksToFileTime(platform::kMaxFileTimeTicks);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  // FileTimeToSystemTime accepts this year 30828 instant although SystemTimeToFileTime refuses
  // year 30828.
  DateOracle oracle = AskDate("30828-09-14 02:48:05");
  EXPECT_EQ(st.wYear, 30828);
  EXPECT_EQ(st.wMonth, 9);
  EXPECT_EQ(st.wDay, 14);
  EXPECT_EQ(st.wDayOfWeek, oracle.weekday);
  // The oracle gives whole seconds and the fields give milliseconds; the 5'807 ticks below the
  // millisecond make up the rest of the count.
  EXPECT_EQ(ExpectedTicks(oracle, st.wMilliseconds) + 5'807u /* below the millisecond */,
            platform::kMaxFileTimeTicks);

  // One past 2^63 - 1 is refused even though FILETIME itself can hold it.
  FILETIME too_large = TicksToFileTime(platform::kMaxFileTimeTicks + 1);
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&too_large, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FileTime, BadFieldsAreRefused) {
  struct Case {
    const char* comment;
    SYSTEMTIME fields;
  };
  const Case cases[] = {
      {"year before the scale", Fields(1600, 12, 31, 23, 59, 59, 999)},
      {"year after the range", Fields(30828, 1, 1, 0, 0, 0, 0)},
      {"month 0", Fields(2024, 0, 1, 0, 0, 0, 0)},
      {"month 13", Fields(2024, 13, 1, 0, 0, 0, 0)},
      {"day 0", Fields(2024, 1, 0, 0, 0, 0, 0)},
      {"29 February of a common year", Fields(2023, 2, 29, 0, 0, 0, 0)},
      {"30 February of a leap year", Fields(2024, 2, 30, 0, 0, 0, 0)},
      {"31 April", Fields(2024, 4, 31, 0, 0, 0, 0)},
      {"hour 24", Fields(2024, 1, 1, 24, 0, 0, 0)},
      {"minute 60", Fields(2024, 1, 1, 0, 60, 0, 0)},
      {"second 60 (no leap seconds)", Fields(2024, 1, 1, 0, 0, 60, 0)},
      {"millisecond 1000", Fields(2024, 1, 1, 0, 0, 0, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // Starts non-zero, so any value the call writes would stand out.
    FILETIME ft{0x1234, 0x5678};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&c.fields, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The weekday is derived, never checked.
  SYSTEMTIME wrong_weekday = Fields(2024, 2, 29, 0, 0, 0, 0);
  wrong_weekday.wDayOfWeek = 6;
  FILETIME ft{};
  // wDayOfWeek 6 is wrong for that date, yet the call succeeds because the field is never read.
  EXPECT_TRUE(SystemTimeToFileTime(&wrong_weekday, &ft));
}

TEST(FileTime, RoundTripsKeepMilliseconds) {
  // Counts spread over the whole range; the fields keep everything down to the millisecond.
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 2000; ++i) {
    // A fixed seed, so every run checks the same 2000 counts.
    x = x * 6364136223846793005u + 1442695040888963407u;
    // The shift and modulo keep every count below kMaxFileTimeTicks.
    std::uint64_t ticks = (x >> 1) % platform::kMaxFileTimeTicks;
    FILETIME ft = TicksToFileTime(ticks);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    // Counts in year 30828 cannot go back, since SystemTimeToFileTime refuses that year.
    if (st.wYear > 30827) continue;
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << ticks;
    // The expected count drops the sub-millisecond ticks: 123'456'789 becomes 123'450'000.
    EXPECT_EQ(FileTimeToTicks(back), ticks - ticks % 10'000) << ticks;
  }
}

TEST(FileTime, CompareFileTimeIsUnsignedAndUsesBothHalves) {
  struct Case {
    const char* comment;
    FILETIME a;
    FILETIME b;
    LONG expected;
  };
  // FILETIME initialisers give the low half first, then the high half.
  const Case cases[] = {
      {"equal", {5, 7}, {5, 7}, 0},
      {"low half decides", {4, 7}, {5, 7}, -1},
      {"high half outweighs a larger low half", {0, 1}, {0xFFFFFFFF, 0}, 1},
      {"top bit set is larger, not negative", {0, 0x80000000}, {0, 0x7FFFFFFF}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(CompareFileTime(&c.a, &c.b), c.expected);
    // Swapping the arguments must flip the sign of the result.
    EXPECT_EQ(CompareFileTime(&c.b, &c.a), -c.expected);
  }
}

TEST(FileTime, PosixAndChronoConversions) {
  using namespace std::chrono;
  const std::uint64_t unix_epoch = 116444736000000000u;
  // Half a second before 1970: time_t and timespec round down, as POSIX does.
  FILETIME before_1970 = TicksToFileTime(unix_epoch - 5'000'000);
  // -0.5 s rounds down to -1, not towards zero.
  EXPECT_EQ(platform::FileTimeToTimeT(before_1970), -1);
  timespec ts = platform::FileTimeToTimespec(before_1970);
  EXPECT_EQ(ts.tv_sec, -1);
  EXPECT_EQ(ts.tv_nsec, 500'000'000);
  auto ft = platform::TimespecToFileTime(ts);
  ASSERT_TRUE(ft);
  EXPECT_EQ(FileTimeToTicks(*ft), unix_epoch - 5'000'000);

  // Nanoseconds below 100 are dropped; milliseconds and microseconds survive both ways.
  auto tp = system_clock::from_time_t(1'700'000'000) + nanoseconds{123'456'789};
  auto from_clock = platform::SystemClockToFileTime(tp);
  ASSERT_TRUE(from_clock);
  // 1'700'000'000 s is 17'000'000'000'000'000 ticks, and 123'456'789 ns floors to 1'234'567 ticks.
  EXPECT_EQ(FileTimeToTicks(*from_clock), unix_epoch + 17'000'000'000'000'000u + 1'234'567u);
  auto back = platform::FileTimeToSystemClock(*from_clock);
  ASSERT_TRUE(back);
  // The 89 ns below one tick are lost on the way through FILETIME.
  EXPECT_EQ(*back, system_clock::from_time_t(1'700'000'000) + nanoseconds{123'456'700});

  auto from_time_t = platform::TimeTToFileTime(1'700'000'000);
  ASSERT_TRUE(from_time_t);
  EXPECT_EQ(platform::FileTimeToTimeT(*from_time_t), 1'700'000'000);

  // Out of range in either direction.
  EXPECT_FALSE(platform::TimeTToFileTime(-11'644'473'601));  // one second before 1601
  // -11'644'473'600 s times 10'000'000 is exactly -kUnixEpochFileTime, the 1601 count 0.
  EXPECT_TRUE(platform::TimeTToFileTime(-11'644'473'600));
  // 1601 lies outside the nanosecond system_clock range, so there is no time point to return.
  EXPECT_FALSE(platform::FileTimeToSystemClock(TicksToFileTime(0)));  // 1601: beyond nanoseconds
  timespec bad_nsec{0, 1'000'000'000};
  EXPECT_FALSE(platform::TimespecToFileTime(bad_nsec));
  EXPECT_EQ(platform::FileTimeToTimePoint(TicksToFileTime(unix_epoch)).time_since_epoch().count(),
            0);
  // One tick before 1601 is refused.
  EXPECT_FALSE(platform::TimePointToFileTime(platform::FileTimePoint{
      platform::FileTimeDuration{-platform::kUnixEpochFileTime - 1}}));
}

}  // namespace
