// Local time in Europe/Prague across both daylight-saving changes, against GNU date's reading of
// the same time-zone rules; the clock calls against each other.
#include "platform/sys/system_time.h"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"

namespace {

using platform::FileTimeToTicks;
using platform::TicksToFileTime;

constexpr std::int64_t kTicksPerSecond = platform::kFileTimeTicksPerSecond;

// Sets TZ for the test and puts the previous value back afterwards.
class ScopedTimeZone {
 public:
  // Saves TZ only when it is set, then calls tzset so the C library reads the new zone before any
  // conversion in the test runs.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts back the saved value, or removes TZ when there was none, and calls tzset again so later
  // tests do not keep converting in this zone.
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was unset, which the destructor must tell apart from TZ set to some value.
  std::optional<std::string> previous_;
};

// Builds a FILETIME from Unix seconds plus the epoch offset plus sub-second ticks; seconds 0 with
// no extra gives kUnixEpochFileTime. Negative seconds, such as the 1930 case, still give a
// positive count because the epoch offset is added.
FILETIME FromUnixSeconds(std::int64_t seconds, std::int64_t extra_ticks = 0) {
  return TicksToFileTime(
      static_cast<std::uint64_t>(seconds * kTicksPerSecond + platform::kUnixEpochFileTime +
                                 extra_ticks));
}

// Has GNU date parse `utc_text` as UTC and print seconds since the epoch; std::stoll skips the
// trailing newline and throws when the output is not a number.
std::int64_t UtcSecondsOf(const std::string& utc_text) {
  return std::stoll(testing_support::RunProcess({"date", "-u", "-d", utc_text, "+%s"}).out);
}

// The wall-clock text of a UTC instant in `zone`, as date prints it.
std::string WallClockOf(std::int64_t unix_seconds, const std::string& zone) {
  // TZ is set only in the child's environment, so date's reading of the zone does not depend on
  // the test's own TZ.
  testing_support::ProcessOptions in_zone;
  in_zone.environment = {{"TZ", zone}};
  // The "@" prefix makes date read the argument as seconds since the epoch, for example
  // "@1705320000".
  const std::string at = std::string("@").append(std::to_string(unix_seconds));
  return testing_support::TrimmedNewlines(
      testing_support::RunProcess({"date", "-d", at, "+%Y-%m-%d %H:%M:%S"}, in_zone).out);
}

// Formats the fields exactly as date's "+%Y-%m-%d %H:%M:%S" does, so the two strings can be
// compared directly.
std::string Text(const SYSTEMTIME& st) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

// For each UTC instant the local fields must match date's, the sub-second part must survive the
// conversion, and reading the local time back must return the same instant, except in the repeated
// hour.
TEST(LocalTime, PragueAroundBothChangesAgreesWithDate) {
  ScopedTimeZone zone("Europe/Prague");
  const struct {
    const char* comment;
    const char* utc;
    // Zero except in the repeated October hour, where the way back lands one hour before the
    // original instant.
    std::int64_t back_shift;  // seconds: where reading the local time back lands
  } cases[] = {
      {"winter instant (UTC+1), whatever today's offset is", "2024-01-15 12:00:00", 0},
      {"summer instant (UTC+2)", "2024-07-15 12:00:00", 0},
      {"last second of winter time in March", "2024-03-31 00:59:59", 0},
      {"first second of summer time (02:00 skipped to 03:00)", "2024-03-31 01:00:00", 0},
      {"last second of summer time in October", "2024-10-27 00:59:59", 0},
      {"first second of winter time: 02:00 again, read back as the first 02:00",
       "2024-10-27 01:00:00", -3600},
      {"23:30 UTC on the last day of a month shows on the next day", "2024-03-31 23:30:00", 0},
      {"a date before daylight saving was used", "1930-06-01 12:00:00", 0},
      {"far future follows the zone's rule", "2200-07-01 12:00:00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    std::int64_t seconds = UtcSecondsOf(c.utc);
    // 1'234'567 ticks is less than a second, and every offset here is whole seconds, so the
    // remainder checked below must come through unchanged.
    FILETIME utc = FromUnixSeconds(seconds, 1'234'567);  // sub-second part travels along
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME fields{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &fields));
    EXPECT_EQ(Text(fields), WallClockOf(seconds, "Europe/Prague"));
    EXPECT_EQ(FileTimeToTicks(local) % kTicksPerSecond, 1'234'567u);

    FILETIME back{};
    // 2024-10-27 01:00:00 UTC is 02:00 winter time. Read back, the first 02:00 (summer time,
    // UTC+2) is 00:00 UTC, which is 3600 seconds earlier, hence back_shift -3600.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(static_cast<std::int64_t>(FileTimeToTicks(back) - FileTimeToTicks(utc)),
              c.back_shift * kTicksPerSecond);
  }
}

// Converts local wall-clock times from the hour that occurs twice and the hour that is skipped
// into UTC, and checks which instant each one gives.
TEST(LocalTime, RepeatedAndSkippedLocalHours) {
  ScopedTimeZone zone("Europe/Prague");
  const struct {
    const char* comment;
    // Parsed as UTC, so FromUnixSeconds gives a FILETIME whose calendar fields are the local wall
    // clock.
    const char* local_as_utc;  // the local wall-clock fields
    const char* expected_utc;
  } cases[] = {
      {"02:30 on 27 October occurs twice: the first, summer-time one", "2024-10-27 02:30:00",
       "2024-10-27 00:30:00"},
      {"02:30 on 31 March never occurs: read with the winter offset before it",
       "2024-03-31 02:30:00", "2024-03-31 01:30:00"},
      {"03:00 on 31 March is the first summer-time second", "2024-03-31 03:00:00",
       "2024-03-31 01:00:00"},
      {"03:00 on 27 October occurs once, in winter time", "2024-10-27 03:00:00",
       "2024-10-27 02:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    FILETIME local = FromUnixSeconds(UtcSecondsOf(c.local_as_utc));
    FILETIME utc{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    // For example, 02:30 on 31 March does not exist and is read with the winter offset +1, giving
    // 01:30 UTC.
    EXPECT_EQ(platform::FileTimeToTimeT(utc), UtcSecondsOf(c.expected_utc));
  }
}

// A July instant converted under four zones in turn. A conversion that kept the first zone it read
// would give the same offset for all of them.
TEST(LocalTime, ZoneIsReadOnEveryCall) {
  FILETIME utc = FromUnixSeconds(UtcSecondsOf("2024-07-15 12:00:00"));
  const struct {
    const char* zone;
    std::int64_t offset_seconds;
  } zones[] = {
      {"UTC", 0},
      {"Asia/Kolkata", 5 * 3600 + 1800},  // a half-hour offset
      {"America/New_York", -4 * 3600},    // west of UTC, summer time
      {"Europe/Prague", 2 * 3600},
  };
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    // Built and destroyed on each pass, so TZ changes between the calls and is restored after the
    // last one.
    ScopedTimeZone zone(z.zone);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(static_cast<std::int64_t>(FileTimeToTicks(local) - FileTimeToTicks(utc)),
              z.offset_seconds * kTicksPerSecond);
  }
}

TEST(LocalTime, ResultsOutsideTheScaleAreRefused) {
  ScopedTimeZone zone("Europe/Prague");
  const struct {
    const char* comment;
    bool to_local;
    std::uint64_t ticks;
  } cases[] = {
      {"local time east of UTC overflows the top", true, platform::kMaxFileTimeTicks},
      {"UTC before 1601 from the first local instant", false, 0},
      {"count with the top bit set", true, platform::kMaxFileTimeTicks + 1},
      {"count with the top bit set, other way", false, platform::kMaxFileTimeTicks + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    FILETIME in = TicksToFileTime(c.ticks);
    FILETIME out{};
    // Cleared first so an error left over from earlier cannot meet the expectation below.
    SetLastError(0);
    EXPECT_FALSE(c.to_local ? FileTimeToLocalFileTime(&in, &out)
                            : LocalFileTimeToFileTime(&in, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The same tick count 0 that fails going from local time to UTC succeeds in the other direction,
  // because an east offset only adds to it.
  FILETIME first = TicksToFileTime(0);
  FILETIME local{};
  EXPECT_TRUE(FileTimeToLocalFileTime(&first, &local));  // Prague's mean time, east of UTC
}

TEST(SystemClock, CallsAgreeWithEachOther) {
  ScopedTimeZone zone("Europe/Prague");
  FILETIME before{};
  // Order matters: both field readings are taken between `before` and `after`, so each must fall
  // inside that window.
  GetSystemTimeAsFileTime(&before);
  SYSTEMTIME utc_fields{};
  GetSystemTime(&utc_fields);
  SYSTEMTIME local_fields{};
  GetLocalTime(&local_fields);
  FILETIME after{};
  GetSystemTimeAsFileTime(&after);

  // 10'000 ticks is one millisecond. SYSTEMTIME keeps only milliseconds, so its value can lie
  // below `before`; `before` is therefore rounded down, for example ...12'345'678 to
  // ...12'340'000.
  const std::uint64_t ms = 10'000;
  FILETIME utc{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc_fields, &utc));
  EXPECT_GE(FileTimeToTicks(utc), FileTimeToTicks(before) - FileTimeToTicks(before) % ms);
  EXPECT_LE(FileTimeToTicks(utc), FileTimeToTicks(after));

  FILETIME local{};
  ASSERT_TRUE(SystemTimeToFileTime(&local_fields, &local));
  FILETIME local_before{};
  FILETIME local_after{};
  // The local bounds come from the same two readings, put through the conversion under test.
  ASSERT_TRUE(FileTimeToLocalFileTime(&before, &local_before));
  ASSERT_TRUE(FileTimeToLocalFileTime(&after, &local_after));
  EXPECT_GE(FileTimeToTicks(local),
            FileTimeToTicks(local_before) - FileTimeToTicks(local_before) % ms);
  EXPECT_LE(FileTimeToTicks(local), FileTimeToTicks(local_after));

  // The clock agrees with the C library's. time() reads the kernel's coarse clock, up to a tick
  // behind: just past a second's boundary it can still give the second before.
  const time_t now = ::time(nullptr);
  // Together these two checks keep `before`'s second within [now - 2, now + 1].
  EXPECT_LE(platform::FileTimeToTimeT(before), now + 1);
  EXPECT_LE(now, platform::FileTimeToTimeT(before) + 2);
}

}  // namespace
