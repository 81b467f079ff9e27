// The version note: put into this test program by the macro, read back from its file; files
// without one, or that are not ELF files of this process's class, give none.
#include "platform/sys/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sys/file_version_note.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

NODRIM_FILE_VERSION(1, 2, 3, 40000);

namespace {

namespace fs = std::filesystem;

TEST(FileVersionTest, TheProgramsOwnNote) {
  const auto v = platform::ReadFileVersion(platform::HostProgramPath());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->fileVersionMS, 0x00010002u);
  EXPECT_EQ(v->fileVersionLS, (3u << 16) | 40000u);
}

TEST(FileVersionTest, FilesWithoutANote) {
  const testing_support::ScratchFolder scratch("file_version_test.");
  const fs::path& dir = scratch.path();
  const std::string head =
      testing_support::ReadFileText(platform::HostProgramPath()).substr(0, 256);
  ASSERT_EQ(head.size(), 256u);
  // The ELF header and no segments behind it.
  ASSERT_TRUE(testing_support::WriteFileBytes(dir / "cut", head));
  ASSERT_TRUE(testing_support::WriteFileBytes(dir / "text", "Version 1.2.3.4\n"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    const char* what;
    fs::path file;
  } kCases[] = {
      {"a program that carries no version note", "/bin/sh"},
      {"an ELF file cut after its header", dir / "cut"},
      {"a text file", dir / "text"},
      {"a missing file", dir / "missing"},
      {"a folder", dir},
      // Neither waited on nor read without end.
      {"a FIFO without a writer", dir / "fifo"},
      {"a character device", "/dev/zero"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(platform::ReadFileVersion(c.file).has_value());
  }
}

}  // namespace
