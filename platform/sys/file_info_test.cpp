// File times and attributes against coreutils: `stat -c` for the times, `test -w` for write
// access.
#include "platform/sys/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::FileTimeToTicks;
using platform::TicksToFileTime;

// Each test gets a scratch folder of its own, and files are made inside it.
class FileInfoTest : public ::testing::Test {
 protected:
  // MakeFile: a file `name` of the folder holding `contents`.
  std::filesystem::path MakeFile(const std::string& name, const std::string& contents = "data") {
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; a failed write is reported and the path is still returned.
    std::filesystem::path p = dir_ / name;
    EXPECT_TRUE(testing_support::WriteFileBytes(p, contents));
    return p;
  }

  const testing_support::ScratchFolder scratch_{"nodrim-sys-file-"};
  // Declared after scratch_ so that it is initialised from an already constructed folder; swapping
  // the two members would read the path of an unconstructed object.
  const std::filesystem::path dir_ = scratch_.path();
};

// A `stat -c` time ("%.9Y" style: seconds, point, nine digits; may be negative) as a FILETIME.
std::uint64_t StatTicks(const std::filesystem::path& p, char format) {
  // `format` picks the stat field: 'X' access, 'Y' modification, 'W' birth, 'Z' status change,
  // each printed with nine fraction digits.
  std::string out = testing_support::TrimmedNewlines(
      testing_support::RunProcess({"stat", "-c", std::string("%.9") + format, p.native()}).out);
  size_t point = out.find('.');
  std::int64_t seconds = std::stoll(out.substr(0, point));
  // Output without a point is whole seconds with no fraction.
  std::int64_t nanos = point == std::string::npos ? 0 : std::stoll(out.substr(point + 1));
  if (out[0] == '-' && nanos != 0) {  // "-1.5" means -1.5 s, i.e. -2 s + 0.5 s
    seconds -= 1;
    nanos = 1'000'000'000 - nanos;
  }
  // Seconds are scaled to 100-ns ticks and shifted by the 1970 count; the nanoseconds are cut down
  // to ticks, matching the library's rounding down. Example: "1.000000250" gives 10'000'000 +
  // 116'444'736'000'000'000 + 2.
  return static_cast<std::uint64_t>(seconds * platform::kFileTimeTicksPerSecond +
                                    platform::kUnixEpochFileTime + nanos / 100);
}

TEST_F(FileInfoTest, TimesMatchStat) {
  std::filesystem::path file = MakeFile("a.txt");
  FILETIME creation{}, access{}, write{};
  ASSERT_TRUE(platform::GetFileTimes(file, &creation, &access, &write));
  EXPECT_EQ(FileTimeToTicks(access), StatTicks(file, 'X'));
  EXPECT_EQ(FileTimeToTicks(write), StatTicks(file, 'Y'));
  // Birth time where the file system keeps it (stat prints 0 when it does not), else the change.
  bool has_birth = testing_support::TrimmedNewlines(
                       testing_support::RunProcess({"stat", "-c", "%W", file.native()}).out) != "0";
  // Mirrors GetFileTimes' fallback from birth time to status-change time.
  EXPECT_EQ(FileTimeToTicks(creation), StatTicks(file, has_birth ? 'W' : 'Z'));
  // Each out-pointer may be left out.
  FILETIME only_write{};
  // Creation and access left out; only the write time is filled in.
  EXPECT_TRUE(platform::GetFileTimes(file, nullptr, nullptr, &only_write));
  EXPECT_EQ(FileTimeToTicks(only_write), FileTimeToTicks(write));
}

TEST_F(FileInfoTest, SetTimesAsStatReadsThem) {
  std::filesystem::path file = MakeFile("b.bin");
  const struct {
    const char* comment;
    const char* access_utc;
    const char* write_utc;
    std::uint64_t extra_ticks;
  } cases[] = {
      {"ordinary dates with 100-ns detail", "2014-01-05 08:03:09", "2024-02-29 23:59:59",
       1'234'567},
      {"before 1970 (negative seconds)", "1960-06-15 12:00:00", "1969-12-31 23:59:59", 5'000'000},
      {"after 2038", "2100-01-01 00:00:00", "2099-12-31 23:59:59", 9'999'999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // The seconds come from `date`, so the expected values do not depend on the library's own
    // calendar code.
    auto seconds = [](const char* utc) {
      return std::stoll(testing_support::RunProcess({"date", "-u", "-d", utc, "+%s"}).out);
    };
    // Dereferenced without a check because every case date lies inside the FILETIME range.
    FILETIME access = *platform::TimeTToFileTime(seconds(c.access_utc));
    FILETIME write = *platform::TimeTToFileTime(seconds(c.write_utc));
    // The extra ticks add a sub-second part below one second (9'999'999 at most), so no case
    // carries into the next second; 1'234'567 ticks is 0.1234567 s.
    access = TicksToFileTime(FileTimeToTicks(access) + c.extra_ticks);
    write = TicksToFileTime(FileTimeToTicks(write) + c.extra_ticks);
    ASSERT_TRUE(platform::SetFileTimes(file, &access, &write));
    // Exact equality needs the file system to keep at least 100-ns precision, since StatTicks cuts
    // nanoseconds down to ticks.
    EXPECT_EQ(StatTicks(file, 'X'), FileTimeToTicks(access));
    EXPECT_EQ(StatTicks(file, 'Y'), FileTimeToTicks(write));
  }
  // A null time is left as it is.
  std::uint64_t access_before = StatTicks(file, 'X');
  // Only the write time is given; the access time must stay at whatever the loop left.
  FILETIME write = TicksToFileTime(130'000'000'000'000'000u);
  ASSERT_TRUE(platform::SetFileTimes(file, nullptr, &write));
  EXPECT_EQ(StatTicks(file, 'X'), access_before);
  EXPECT_EQ(StatTicks(file, 'Y'), 130'000'000'000'000'000u);
}

TEST_F(FileInfoTest, AttributesFollowTypeAndWriteAccess) {
  std::filesystem::path plain = MakeFile("plain.txt");
  std::filesystem::path locked = MakeFile("locked.txt");
  ::chmod(locked.c_str(), 0444);
  std::filesystem::path folder = dir_ / "folder";
  std::filesystem::create_directory(folder);
  // GetFileAttributes follows links, so the link must report the regular file's bits.
  std::filesystem::create_symlink(plain, dir_ / "link");
  const struct {
    const char* comment;
    std::filesystem::path path;
    DWORD type_bit;
  } cases[] = {
      {"regular file", plain, FILE_ATTRIBUTE_ARCHIVE},
      {"file without write permission (still writable for root)", locked, FILE_ATTRIBUTE_ARCHIVE},
      {"folder", folder, FILE_ATTRIBUTE_DIRECTORY},
      {"link to a file: the file's attributes", dir_ / "link", FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // `test -w` exits 0 when writable; the expected value is built from it so the test holds
    // whether or not it runs as root.
    const int status = testing_support::RunProcess({"test", "-w", c.path.native()}).exit_code;
    DWORD expected = c.type_bit | (status == 0 ? 0 : FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(platform::GetFileAttributes(c.path), expected);
  }
}

// The last error is reset to 0 before each call so a code left over from an earlier call cannot
// make a check pass.
TEST_F(FileInfoTest, FailuresSetTheLastError) {
  std::filesystem::path file = MakeFile("c.txt");
  const struct {
    const char* comment;
    std::filesystem::path path;
    DWORD error;
  } cases[] = {
      {"missing file", dir_ / "missing.txt", ERROR_FILE_NOT_FOUND},
      {"a file used as a folder", file / "inner.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // A valid time, so SetFileTimes gets past its range check and fails in utimensat on the path
    // itself.
    FILETIME t = TicksToFileTime(130'000'000'000'000'000u);
    SetLastError(0);
    EXPECT_EQ(platform::GetFileAttributes(c.path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_FALSE(platform::GetFileTimes(c.path, &t, &t, &t));
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_FALSE(platform::SetFileTimes(c.path, &t, &t));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // One past kMaxFileTimeTicks is refused before the file is touched.
  FILETIME beyond = TicksToFileTime(platform::kMaxFileTimeTicks + 1);
  SetLastError(0);
  EXPECT_FALSE(platform::SetFileTimes(file, nullptr, &beyond));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
