// AtomicFile against the file system as coreutils' `stat` sees it: new and replaced files, their
// modes and owners, a link under the final name, a write that runs into the file size limit,
// appenders in several processes, and the removal of what a killed writer left.
#include "platform/sys/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/errno_error.h"
#include "platform/sys/file_update.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/forked_child.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::AtomicFile;
using platform::AtomicFileOptions;
using testing_support::ReadFileText;

class AtomicFileTest : public ::testing::Test {
 protected:
  // Put: a file `name` of the folder with `contents` and `mode`.
  std::filesystem::path Put(const std::string& name, const std::string& contents, mode_t mode) {
    const std::filesystem::path p = dir_ / name;
    EXPECT_TRUE(testing_support::WriteFileBytes(p, contents));
    ::chmod(p.c_str(), mode);
    return p;
  }
  static std::string StatMode(const std::filesystem::path& p) {
    return testing_support::TrimmedNewlines(
        testing_support::RunProcess({"stat", "-c", "%a", p.string()}).out);
  }
  // Names: every name in the folder, sorted, one per line (hidden ones too).
  std::string Names() const {
    return testing_support::TrimmedNewlines(testing_support::RunProcess({"ls", "-A", dir_.string()}).out);
  }

  const testing_support::ScratchFolder scratch_{"nodrim-atomic-"};
  const std::filesystem::path dir_ = scratch_.path();
};

bool WriteAndCommit(const std::filesystem::path& path, const std::string& text,
                    const AtomicFileOptions& options) {
  AtomicFile file;
  return file.Open(path, options) && file.Write(text.data(), text.size()) && file.Commit();
}

TEST_F(AtomicFileTest, WritesNewAndReplacedFilesWithTheirModes) {
  struct Case {
    const char* what;
    bool exists_before;
    mode_t old_mode;
    AtomicFileOptions options;
    const char* expected_mode;
    const char* expected_text;
  };
  const mode_t mask = ::umask(022);  // a known umask for the modes of new files
  const Case cases[] = {
      {"new file, umask applies", false, 0, {0666, true, false}, "644", "new"},
      {"new private file", false, 0, {0600, false, false}, "600", "new"},
      {"new read-only file", false, 0, {0444, true, false}, "444", "new"},
      {"old file's mode kept", true, 0640, {0600, true, false}, "640", "new"},
      {"old mode not asked for", true, 0640, {0600, false, false}, "600", "new"},
      {"old content kept, appended to", true, 0604, {0600, true, true}, "604", "old+new"},
      {"append to a missing file", false, 0, {0666, true, true}, "644", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path p = dir_ / "out.bin";
    std::filesystem::remove(p);
    if (c.exists_before) Put("out.bin", "old+", c.old_mode);
    ASSERT_TRUE(WriteAndCommit(p, "new", c.options));
    EXPECT_EQ(ReadFileText(p), c.expected_text);
    EXPECT_EQ(StatMode(p), c.expected_mode);
    EXPECT_EQ(Names(), "out.bin");  // no temporary file left
  }
  ::umask(mask);
}

TEST_F(AtomicFileTest, UncommittedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::filesystem::path p = Put("keep.txt", "old content", 0644);
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(p, {0666, true, true}));
    ASSERT_TRUE(file.Write("more", 4));
    // The temporary file stands beside the final name while the write lasts.
    EXPECT_NE(Names(), "keep.txt");
  }
  EXPECT_EQ(ReadFileText(p), "old content");
  EXPECT_EQ(Names(), "keep.txt");
}

TEST_F(AtomicFileTest, LinkUnderTheFinalNameIsReplacedNotFollowed) {
  const std::filesystem::path target = Put("target.txt", "target content", 0644);
  const std::filesystem::path link = dir_ / "a.txt";
  std::filesystem::create_symlink(target, link);
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append ? "appending" : "replacing");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(WriteAndCommit(link, "member", {0666, true, append}));
    EXPECT_EQ(testing_support::TrimmedNewlines(
                  testing_support::RunProcess({"stat", "-c", "%F", link.string()}).out),
              "regular file");
    EXPECT_EQ(ReadFileText(link), "member");
    EXPECT_EQ(ReadFileText(target), "target content");
  }
}

// A FIFO under the final name gets the bytes itself, appending or not, when the options ask for
// it: its reader receives them, the FIFO stays, and nothing is left beside it. A link to a
// device is still a link, replaced and not followed.
TEST_F(AtomicFileTest, AFifoUnderTheFinalNameIsWrittenInPlaceWhenAsked) {
  const std::filesystem::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append ? "appending" : "replacing");
    testing_support::FifoReader reader(fifo);
    ASSERT_TRUE(reader.started());
    AtomicFileOptions options{0666, true, append};
    options.require_writable_old = true;
    options.keep_old_owner = true;
    options.write_devices_in_place = true;
    EXPECT_TRUE(WriteAndCommit(fifo, "member", options));
    EXPECT_EQ(reader.Finish(), "member");
    EXPECT_EQ(testing_support::TrimmedNewlines(
                  testing_support::RunProcess({"stat", "-c", "%F", fifo.string()}).out),
              "fifo");
    EXPECT_EQ(Names(), "pipe");  // no temporary file, no lock file
  }
  // Followed, the link would lead to the null device, which takes anything: no harm either way.
  const std::filesystem::path link = dir_ / "null-link";
  std::filesystem::create_symlink("/dev/null", link);
  AtomicFileOptions options{0666, true, true};
  options.write_devices_in_place = true;
  ASSERT_TRUE(WriteAndCommit(link, "member", options));
  EXPECT_EQ(testing_support::TrimmedNewlines(
                testing_support::RunProcess({"stat", "-c", "%F", link.string()}).out),
            "regular file");
  EXPECT_EQ(ReadFileText(link), "member");
}

// A FIFO whose reader has gone fails the write, and the writing process goes on (in a forked
// copy: the signal it must not get would end it).
TEST_F(AtomicFileTest, AFifoWhoseReaderLeftFailsTheWriteWithoutEndingTheProcess) {
  const std::filesystem::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int status = testing_support::RunForked([&] {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // the writer's open waits not
    if (reader < 0) return 2;
    AtomicFileOptions options;
    options.write_devices_in_place = true;
    AtomicFile file;
    if (!file.Open(fifo, options)) return 3;
    ::close(reader);
    SetLastError(0);
    if (file.Write("member", 6)) return 4;
    return GetLastError() != 0 ? 0 : 5;
  });
  EXPECT_TRUE(testing_support::ExitedWith(status, 0))
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
}

// A FIFO that no one reads fails the open at once instead of waiting for a reader; once one
// reads, the writes block as usual (a large write fills the pipe and goes on as it is drained).
// In a forked copy with an alarm, so that an open that waits ends the child, not the test.
TEST_F(AtomicFileTest, AFifoWithoutReaderFailsAtOnceAndOneWithAReaderTakesEverything) {
  const std::filesystem::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int status = testing_support::RunForked([&] {
    ::alarm(20);
    AtomicFileOptions options;
    options.write_devices_in_place = true;
    AtomicFile file;
    SetLastError(0);
    if (file.Open(fifo, options)) return 2;
    if (GetLastError() == 0) return 3;
    return 0;
  });
  EXPECT_TRUE(testing_support::ExitedWith(status, 0))
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
  EXPECT_EQ(Names(), "pipe");
  testing_support::FifoReader reader(fifo);
  ASSERT_TRUE(reader.started());
  const std::string large(std::size_t{1} << 20, 'x');  // far beyond the pipe's buffer
  AtomicFileOptions options;
  options.write_devices_in_place = true;
  EXPECT_TRUE(WriteAndCommit(fifo, large, options));
  EXPECT_EQ(reader.Finish(), large);
}

// Asked to keep what exists, the writer replaces nothing: a file, a link or a FIFO at the name
// refuses the open, and a file that appears there before the commit refuses the commit; each is
// left as it was, and no temporary file stays.
TEST_F(AtomicFileTest, KeepingWhatExistsReplacesNothing) {
  AtomicFileOptions keep;
  keep.keep_existing = true;
  keep.write_devices_in_place = true;
  Put("file", "old", 0644);
  std::filesystem::create_symlink(dir_ / "file", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* name : {"file", "link", "fifo"}) {
    SCOPED_TRACE(name);
    AtomicFile file;
    SetLastError(0);
    EXPECT_FALSE(file.Open(dir_ / name, keep));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link"));
  AtomicFile late;
  ASSERT_TRUE(late.Open(dir_ / "late", keep));
  ASSERT_TRUE(late.Write("mine", 4));
  Put("late", "theirs", 0644);
  EXPECT_FALSE(late.Commit());
  EXPECT_EQ(ReadFileText(dir_ / "late"), "theirs");
  ASSERT_TRUE(WriteAndCommit(dir_ / "new", "made", keep));
  EXPECT_EQ(ReadFileText(dir_ / "new"), "made");
  EXPECT_EQ(ReadFileText(dir_ / "file"), "old");
  EXPECT_EQ(Names(), "fifo\nfile\nlate\nlink\nnew");
}

TEST_F(AtomicFileTest, RefusesAFolderAndAMissingFolder) {
  std::filesystem::create_directory(dir_ / "sub");
  struct Case {
    const char* what;
    std::filesystem::path path;
  };
  const Case cases[] = {
      {"a folder stands under the name", dir_ / "sub"},
      {"the folder does not exist", dir_ / "missing" / "x"},
      {"no file name", dir_ / ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(WriteAndCommit(c.path, "x", {}));
    EXPECT_NE(GetLastError(), 0u);
  }
  EXPECT_EQ(Names(), "sub");
}

// A read-only old file refuses the write when asked to, as an open for writing would.
TEST_F(AtomicFileTest, ReadOnlyOldFileRefusesWhenAsked) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::filesystem::path p = Put("ro.txt", "old", 0444);
  SetLastError(0);
  EXPECT_FALSE(WriteAndCommit(p, "new", {0666, true, false, true}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFileText(p), "old");
  EXPECT_EQ(Names(), "ro.txt");
  ASSERT_TRUE(WriteAndCommit(p, "new", {0666, true, false, false}));
  EXPECT_EQ(ReadFileText(p), "new");
  EXPECT_EQ(StatMode(p), "444");
}

// In a child with a file size limit: the write fails as a full disk would, the old file stays.
TEST_F(AtomicFileTest, FileSizeLimitLeavesTheOldFile) {
  const std::filesystem::path p = Put("big.bin", "old", 0644);
  const int status = testing_support::RunForked([&] {
    testing_support::LimitFileSize(4096);
    AtomicFile file;
    const std::string chunk(3000, 'x');
    const bool opened = file.Open(p, {0666, true, false});
    const bool first = opened && file.Write(chunk.data(), chunk.size());
    const bool second = first && file.Write(chunk.data(), chunk.size());
    const bool full = GetLastError() == static_cast<DWORD>(ERROR_DISK_FULL);
    return opened && first && !second && full && !file.Commit() ? 0 : 1;
  });
  EXPECT_TRUE(testing_support::ExitedWith(status, 0)) << status;
  EXPECT_EQ(ReadFileText(p), "old");
  EXPECT_EQ(Names(), "big.bin");
}

TEST_F(AtomicFileTest, StaleTemporaryFilesGoLiveOnesStay) {
  const std::filesystem::path p = dir_ / "out.txt";
  // A writer killed before its commit.
  const int status = testing_support::RunForked([&] {
    AtomicFile file;
    if (!file.Open(p) || !file.Write("partial", 7)) return 1;
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string orphan = Names();
  ASSERT_TRUE(platform::IsAtomicTempName(orphan)) << orphan;
  Put("user-file.nodrim-tmp", "not ours", 0644);  // not a temporary name: stays

  AtomicFile live;
  ASSERT_TRUE(live.Open(dir_ / "other.txt"));
  EXPECT_EQ(platform::RemoveStaleTempFiles(dir_), 1);
  ASSERT_TRUE(live.Write("x", 1));
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Names(), "other.txt\nuser-file.nodrim-tmp");
}

// As root, a replaced file stays its owner's, as it would when written in place.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  const std::filesystem::path p = Put("theirs.txt", "old", 0640);
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  AtomicFileOptions options{0600, true, false, true, true};
  ASSERT_TRUE(WriteAndCommit(p, "new", options));
  EXPECT_EQ(testing_support::TrimmedNewlines(
                testing_support::RunProcess({"stat", "-c", "%u:%g:%a", p.string()}).out),
            "65534:65534:640");
  // Not asked for: the writer's own.
  options.keep_old_owner = false;
  ASSERT_TRUE(WriteAndCommit(p, "newer", options));
  EXPECT_EQ(testing_support::TrimmedNewlines(
                testing_support::RunProcess({"stat", "-c", "%u:%g", p.string()}).out), "0:0");
}

// Eight processes appending to one file at once: each append waits for the one before, so
// every line arrives once, whole.
TEST_F(AtomicFileTest, AppendersInSeveralProcessesLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kAppends = 10;
  const std::filesystem::path p = dir_ / "shared.log";
  std::vector<testing_support::ForkedChild> children;
  for (int w = 0; w < kWriters; ++w) {
    children.emplace_back([&, w] {
      for (int i = 0; i < kAppends; ++i) {
        const std::string line =
            "writer " + std::to_string(w) + " line " + std::to_string(i) + "\n";
        if (!WriteAndCommit(p, line, {0644, true, true, true})) return 1;
      }
      return 0;
    });
    ASSERT_TRUE(children.back().started());
  }
  for (testing_support::ForkedChild& child : children) {
    EXPECT_TRUE(testing_support::ExitedWith(child.Wait(), 0));
  }
  std::multiset<std::string> lines;
  std::istringstream text(ReadFileText(p));
  for (std::string line; std::getline(text, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kAppends));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kAppends; ++i) {
      const std::string line = "writer " + std::to_string(w) + " line " + std::to_string(i);
      EXPECT_EQ(lines.count(line), 1u) << line;
    }
  }
  EXPECT_EQ(Names(), "shared.log");  // no lock or temporary file left
}

// A killed appender leaves its temporary file and the name's lock file; neither holds up the
// next writer, and the sweep takes both while a live writer's lock file stays.
TEST_F(AtomicFileTest, AKilledAppendersLockFileGoesAndALiveOneStays) {
  const std::filesystem::path p = Put("out.txt", "old", 0644);
  const int status = testing_support::RunForked([&] {
    AtomicFile file;
    if (!file.Open(p, {0666, true, true}) || !file.Write("partial", 7)) return 1;
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(Names().find(".out.txt.nodrim-lock"), std::string::npos) << Names();

  AtomicFile live;
  ASSERT_TRUE(live.Open(dir_ / "other.txt", {0666, true, true}));
  EXPECT_EQ(platform::RemoveStaleTempFiles(dir_), 2);
  EXPECT_NE(Names().find(".other.txt.nodrim-lock"), std::string::npos);
  ASSERT_TRUE(live.Write("x", 1));
  ASSERT_TRUE(live.Commit());
  ASSERT_TRUE(WriteAndCommit(p, "+new", {0666, true, true}));
  EXPECT_EQ(ReadFileText(p), "old+new");
  EXPECT_EQ(Names(), "other.txt\nout.txt");
}

// A lock name that is no regular file refuses the write instead of waiting on it.
TEST_F(AtomicFileTest, ALockNameThatIsNoFileRefuses) {
  const std::filesystem::path p = Put("out.txt", "old", 0644);
  ASSERT_EQ(::mkfifo((dir_ / ".out.txt.nodrim-lock").c_str(), 0600), 0);
  SetLastError(0);
  EXPECT_FALSE(WriteAndCommit(p, "new", {0666, true, true}));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(ReadFileText(p), "old");
}

// What stands at the lock name refuses the lock with the open's own error, both for a writer
// that reads the old file and for an update, and neither the file nor that thing is changed.
TEST_F(AtomicFileTest, ALockNameThatIsNoFileGivesItsOwnError) {
  struct Case {
    const char* name;
    int expected_errno;
    bool (*make)(const std::filesystem::path& lock);
  };
  const Case cases[] = {
      // A FIFO, not waited on: the lock file's name is taken.
      {"fifo.txt", EEXIST,
       [](const std::filesystem::path& lock) { return ::mkfifo(lock.c_str(), 0600) == 0; }},
      // A folder cannot be opened as the lock file.
      {"folder.txt", EISDIR,
       [](const std::filesystem::path& lock) { return ::mkdir(lock.c_str(), 0700) == 0; }},
      // A link there is never followed, not even to make its target.
      {"link.txt", ELOOP,
       [](const std::filesystem::path& lock) {
         return ::symlink("elsewhere", lock.c_str()) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path p = Put(c.name, "old", 0644);
    const std::filesystem::path lock = dir_ / (std::string(".") + c.name + ".nodrim-lock");
    ASSERT_TRUE(c.make(lock));
    SetLastError(0);
    EXPECT_FALSE(WriteAndCommit(p, "new", {0666, true, true}));
    EXPECT_EQ(GetLastError(), platform::Win32ErrorFromErrno(c.expected_errno));
    platform::FileUpdate update;
    errno = 0;
    EXPECT_FALSE(update.Begin(p));
    EXPECT_EQ(errno, c.expected_errno);
    EXPECT_FALSE(update.active());
    EXPECT_EQ(ReadFileText(p), "old");
    struct stat st {};
    EXPECT_EQ(::lstat(lock.c_str(), &st), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST(AtomicTempNameTest, RecognisesOnlyTheWritersNames) {
  struct Case {
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {".out.txt.Ab3dEf9h.nodrim-tmp", true},
      {".x.Ab3dEf9h.nodrim-tmp", true},
      {"..Ab3dEf9h.nodrim-tmp", false},           // no final name
      {"out.txt.Ab3dEf9h.nodrim-tmp", false},     // not hidden
      {".out.txt.Ab3dEf9.nodrim-tmp", false},     // seven random characters
      {".out.txt.Ab3d-f9h.nodrim-tmp", false},    // not a letter or digit
      {".out.txt.Ab3dEf9h.nodrim-tmp~", false},   // another suffix
      {".out.txtxAb3dEf9h.nodrim-tmp", false},    // no dot before the random part
      {".nodrim-tmp", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IsAtomicTempName(c.name), c.expected);
  }
}

TEST(AtomicTempNameTest, RecognisesTheLockFilesNames) {
  struct Case {
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {".out.txt.nodrim-lock", true},
      {".x.nodrim-lock", true},
      {".nodrim-lock", false},                   // no final name
      {"out.txt.nodrim-lock", false},            // not hidden
      {".out.txt.nodrim-lock~", false},          // another suffix
      {".out.txt.Ab3dEf9h.nodrim-tmp", false},   // a temporary file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IsAtomicLockName(c.name), c.expected);
  }
}

}  // namespace
