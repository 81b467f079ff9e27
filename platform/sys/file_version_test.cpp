// The version note: put into this test program by the macro, read back from its file; files
// without one, or that are not ELF files of this process's class, give none.
#include "platform/sys/file_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sys/file_version_note.h"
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
  std::ifstream self(platform::HostProgramPath(), std::ios::binary);
  std::string head(256, '\0');
  self.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::ofstream(dir / "cut") << head;  // the ELF header and no segments behind it
  std::ofstream(dir / "text") << "Version 1.2.3.4\n";
  const struct {
    const char* what;
    fs::path file;
  } kCases[] = {
      {"a program that carries no version note", "/bin/sh"},
      {"an ELF file cut after its header", dir / "cut"},
      {"a text file", dir / "text"},
      {"a missing file", dir / "missing"},
      {"a folder", dir},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(platform::ReadFileVersion(c.file).has_value());
  }
}

}  // namespace
