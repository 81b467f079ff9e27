// The generation-time texts of tokens and the order of time stamps by them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crypto/timestamp/time_stamp.h"

namespace {

ULONGLONG Units(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// 2024-01-31 23:59:59 UTC in 100 ns units since 1601.
constexpr ULONGLONG kBase = 133512191990000000ULL;

TEST(GenTimeTest, TextsGiveTheirTimeAndDisplayForm) {
  setenv("TZ", "Europe/Prague", 1);
  tzset();
  struct Row {
    const char* text;
    LONG result;
    ULONGLONG fraction;  // units added to kBase
    const char* utc;
    const char* local;
  } rows[] = {
      {"20240131235959Z", 0, 0, "2024-01-31 23:59:59", "2024-02-01 00:59:59"},
      {"20240131235959.5Z", 0, 5000000, "2024-01-31 23:59:59,5", "2024-02-01 00:59:59,5"},
      // Only seven digits count; the text keeps all of them.
      {"20240131235959.123456789Z", 0, 1234567, "2024-01-31 23:59:59,123456789",
       "2024-02-01 00:59:59,123456789"},
      {"20240131235959+0100", 7003, 0, nullptr, nullptr},  // no final Z
      {"2024013123595Z", 7003, 0, nullptr, nullptr},       // too short
      // Sixteen characters: whatever stands between the seconds and Z, no fraction.
      {"20240131235959.Z", 0, 0, "2024-01-31 23:59:59", "2024-02-01 00:59:59"},
      {"20240131235959xZ", 0, 0, "2024-01-31 23:59:59", "2024-02-01 00:59:59"},
      {"20240131235959x5Z", 7003, 0, nullptr, nullptr},    // a fraction without its '.'
      {"20240131235959,5Z", 7003, 0, nullptr, nullptr},    // ',' instead of '.'
      {"20240231235959Z", 7003, 0, nullptr, nullptr},      // 31 February
      {"2024013123595aZ", 7003, 0, nullptr, nullptr},      // not a digit
      {"20240131235959.5aZ", 7003, 0, nullptr, nullptr},   // fraction not digits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FILETIME t{};
    ASSERT_EQ(GenTimeTextToFileTime(row.text, &t), row.result);
    std::string utc, local;
    EXPECT_EQ(GenTimeTextToText(row.text, false, &utc), row.result);
    EXPECT_EQ(GenTimeTextToText(row.text, true, &local), row.result);
    if (row.result) continue;
    EXPECT_EQ(Units(t), kBase + row.fraction);
    EXPECT_EQ(utc, row.utc);
    EXPECT_EQ(local, row.local);
  }
}

TEST(GenTimeTest, TimeStampsOrderByGenerationTimeNullsFirstUnparsableLast) {
  CTimeStamp none;  // no token: its time does not parse
  EXPECT_FALSE(CompareTimeStampTime(nullptr, nullptr));
  EXPECT_TRUE(CompareTimeStampTime(nullptr, &none));
  EXPECT_FALSE(CompareTimeStampTime(&none, nullptr));
  EXPECT_FALSE(CompareTimeStampTime(&none, &none));
}

}  // namespace
