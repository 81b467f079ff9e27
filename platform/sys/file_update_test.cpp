// FileUpdate against the file system and other processes: the old file of every kind a name can
// hold, counters updated by several processes at once that lose no update, and the lock file
// gone once the last update ends.
#include "platform/sys/file_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/atomic_file.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class FileUpdateTest : public ::testing::Test {
 protected:
  // Names: every name in the folder, sorted, one per line (hidden ones too).
  std::string Names() const {
    return testing_support::TrimmedNewlines(
        testing_support::RunProcess({"ls", "-A", dir_.string()}).out);
  }

  const testing_support::ScratchFolder scratch_{"nodrim-update-"};
  const fs::path dir_ = scratch_.path();
};

// ReadAll: what is left to read from `fd`.
std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

// Only a regular file at the name is an old file to read; a link is not followed, and a FIFO
// with no writer or a folder is refused at once, never waited on.
TEST_F(FileUpdateTest, OnlyARegularFileIsAnOldFile) {
  ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "target", "the link's target"));
  struct Row {
    const char* why;
    const char* name;
    int error;  // OpenOld's, 0 for a file read
  } rows[] = {
      {"a regular file", "file", 0},
      {"nothing at the name", "missing", ENOENT},
      {"a link to a regular file, never followed", "link", ELOOP},
      {"a folder", "folder", EISDIR},
      {"a FIFO no one writes, which would block a reader", "fifo", EINVAL},
  };
  ASSERT_TRUE(testing_support::WriteFileBytes(dir_ / "file", "old bytes"));
  fs::create_symlink(dir_ / "target", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    platform::FileUpdate update;
    ASSERT_TRUE(update.Begin(dir_ / row.name));
    int error = -1;
    const auto started = std::chrono::steady_clock::now();
    const platform::UniqueFd old = update.OpenOld(&error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(static_cast<bool>(old), row.error == 0);
    if (old) {
      EXPECT_EQ(ReadAll(old.get()), "old bytes");
    }
  }
  // Every lock file went with its update; a FIFO took none.
  EXPECT_EQ(Names(), "fifo\nfile\nfolder\nlink\ntarget");
  EXPECT_EQ(testing_support::ReadFileText(dir_ / "target"), "the link's target");
}

// Four processes each add one to a counter file twenty times, reading it under the update and
// replacing it through an AtomicFile that shares the update's lock: no update is lost, and
// nothing but the counter is left.
TEST_F(FileUpdateTest, ProcessesUpdatingOneFileLoseNoUpdate) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 20;
  const fs::path counter = dir_ / "counter";
  ASSERT_TRUE(testing_support::WriteFileBytes(counter, "0"));
  std::vector<testing_support::ForkedChild> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        platform::FileUpdate update;
        if (!update.Begin(counter)) return 1;
        int error = 0;
        const platform::UniqueFd old = update.OpenOld(&error);
        if (!old) return 2;
        const std::string next = std::to_string(std::stoi(ReadAll(old.get())) + 1);
        // The writer of the same name on this thread shares the lock instead of waiting.
        platform::AtomicFileOptions options;
        options.keep_old_mode = true;
        platform::AtomicFile file;
        if (!file.Open(counter, options) || !file.Write(next.data(), next.size()) ||
            !file.Commit()) {
          return 3;
        }
      }
      return 0;
    });
    ASSERT_TRUE(children.back().started());
  }
  for (testing_support::ForkedChild& child : children) {
    EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0));
  }
  EXPECT_EQ(testing_support::ReadFileText(counter), std::to_string(kProcesses * kRounds));
  EXPECT_EQ(Names(), "counter");
}

// While an update holds a name, a writer of it in another process waits for the update's end;
// one of another name does not. (The update runs in a child of its own: a copy forked while it
// holds the lock would inherit the lock with the descriptor.)
TEST_F(FileUpdateTest, AnotherProcessesWriterWaitsForTheUpdate) {
  const fs::path held = dir_ / "held";
  const testing_support::ScratchFolder marks{"nodrim-update-marks-"};
  const fs::path holding = marks.path() / "holding";
  ASSERT_TRUE(testing_support::WriteFileBytes(held, "old"));
  testing_support::ForkedChild updater([&] {
    platform::FileUpdate update;
    if (!update.Begin(held)) return 1;
    if (!testing_support::WriteFileBytes(holding, "")) return 2;
    ::usleep(500 * 1000);
    // The other writer has not come in meanwhile.
    return testing_support::ReadFileText(held) == "old" ? 0 : 3;
  });
  for (int i = 0; i < 1000 && !fs::exists(holding); ++i) ::usleep(10 * 1000);
  ASSERT_TRUE(fs::exists(holding));
  const auto write_in_child = [](const fs::path& path) {
    return testing_support::ForkedChild([path] {
      platform::AtomicFileOptions options;
      options.keep_old_content = true;
      platform::AtomicFile file;
      return file.Open(path, options) && file.Write("+", 1) && file.Commit() ? 0 : 1;
    });
  };
  testing_support::ForkedChild other_name = write_in_child(dir_ / "other");
  EXPECT_TRUE(testing_support::ExitedWith(other_name.Wait(), 0));
  testing_support::ForkedChild same_name = write_in_child(held);
  EXPECT_TRUE(testing_support::ExitedWith(same_name.Wait(), 0));
  EXPECT_TRUE(testing_support::ExitedWith(updater.Wait(), 0)) << "the writer came in";
  EXPECT_EQ(testing_support::ReadFileText(held), "old+");
}

}  // namespace
