// Opening and reading a caller's name as a regular file: what is no regular file is refused at
// once, never waited on or read without end.
#include "platform/sys/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RegularFileTest, OnlyRegularFilesOpenAndNothingWaits) {
  testing_support::ScratchFolder dir;
  WriteText(dir.path() / "plain", "abc");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "plain", dir.path() / "link");
  struct Row {
    const char* why;
    fs::path path;
    int error;  // 0: opens
  } rows[] = {
      {"a regular file", dir.path() / "plain", 0},
      {"a link to one is followed", dir.path() / "link", 0},
      {"a FIFO without a writer does not wait", dir.path() / "fifo", EINVAL},
      {"a character device", "/dev/zero", EINVAL},
      {"a folder", dir.path(), EISDIR},
      {"nothing there", dir.path() / "missing", ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    int error = -1;
    const platform::UniqueFd fd = platform::OpenRegularFile(row.path, &error);
    EXPECT_EQ(static_cast<bool>(fd), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(error, row.error);
    } else {
      // The descriptor blocks again for its reader.
      EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    }
  }
}

TEST(RegularFileTest, ReadsWithinTheBoundOnly) {
  testing_support::ScratchFolder dir;
  WriteText(dir.path() / "four", "1234");
  WriteText(dir.path() / "empty", "");
  std::string out = "stale";
  int error = 0;
  EXPECT_TRUE(platform::ReadRegularFile(dir.path() / "four", 4, &out, &error));
  EXPECT_EQ(out, "1234");
  EXPECT_TRUE(platform::ReadRegularFile(dir.path() / "empty", 4, &out, &error));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(platform::ReadRegularFile(dir.path() / "four", 3, &out, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(out, "");
  // A huge sparse file is refused by its size, before any byte is read.
  {
    const platform::UniqueFd fd(::open((dir / "sparse").c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), off_t{5} << 30), 0);
  }
  EXPECT_FALSE(platform::ReadRegularFile(dir.path() / "sparse", 1 << 20, &out, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_FALSE(platform::ReadRegularFile("/dev/zero", 1 << 20, &out, &error));
  EXPECT_EQ(error, EINVAL);
}

}  // namespace
