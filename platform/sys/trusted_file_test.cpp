// The check of files that decide trust against files and folders made with chmod and chown:
// owner, mode and folder mode, and the one line that reports each refusal.
#include "platform/sys/trusted_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sys/unique_fd.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::TrustedOwner;

// A uid other than the test user's, used as the owner only when the test runs as root.
constexpr uid_t kNobody = 65534;

// Each row gives a file owner, a file mode and a folder mode. The file must be judged the same way
// both through its path and through its folder's descriptor.
TEST(TrustedFileTest, OwnerModeAndFolderModeDecide) {
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* why;
    uid_t owner;  // of the file; the folder stays the user's unless noted
    mode_t mode;
    mode_t folder_mode;
    TrustedOwner allowed;
    bool trusted;
  } rows[] = {
      {"the user's private file", ::geteuid(), 0600, 0700, TrustedOwner::kUser, true},
      {"readable by all is fine", ::geteuid(), 0644, 0755, TrustedOwner::kUser, true},
      {"writable by the group", ::geteuid(), 0660, 0700, TrustedOwner::kUser, false},
      {"writable by all", ::geteuid(), 0666, 0700, TrustedOwner::kUser, false},
      {"a folder others may write", ::geteuid(), 0600, 0777, TrustedOwner::kUser, false},
      {"a sticky folder others may write", ::geteuid(), 0600, 01777, TrustedOwner::kUser, false},
      {"a folder the group may write", ::geteuid(), 0600, 0770, TrustedOwner::kUser, false},
      {"another user's file", kNobody, 0644, 0700, TrustedOwner::kUser, false},
      {"another user's machine file", kNobody, 0644, 0755, TrustedOwner::kUserOrRoot, false},
  };
  const testing_support::ScratchFolder scratch("nodrim-trusted-");
  const fs::path& base = scratch.path();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Rows that give the file to another user are skipped unless the test runs as root, since
    // chown would fail otherwise.
    if (row.owner != ::geteuid() && !root) continue;  // only root gives a file away
    // Each row gets a fresh folder and path. One row's folder mode then cannot affect another, and
    // the once-per-path-and-reason report prints again for every row.
    const fs::path folder = base / std::to_string(n++);
    fs::create_directory(folder);
    const fs::path file = folder / "trust.hive";
    ASSERT_TRUE(testing_support::WriteFileBytes(file, "x"));
    ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    // A gid of -1 leaves the file's group as it is.
    ASSERT_EQ(::chown(file.c_str(), row.owner, static_cast<gid_t>(-1)), 0);
    // The folder's mode is set last, after the file has been written inside it.
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY));
    ASSERT_TRUE(fd);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::CheckTrustedFile(file, fd.get(), row.allowed), row.trusted);
    const std::string said = testing::internal::GetCapturedStderr();
    // A refusal names the file once; a trusted file says nothing.
    EXPECT_EQ(said.find("nodrim: ignoring " + file.string() + ": ") == 0, !row.trusted) << said;
    // Judged through the descriptor of the folder it was opened in: the same answer.
    const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    // Standard error is not captured here. A refusal with the same path and reason has already
    // been reported above, so no second line appears.
    EXPECT_EQ(platform::CheckTrustedFileIn(file, fd.get(), dir.get(), row.allowed), row.trusted);
  }
}

// A root-owned file is accepted for machine files. For the user's own files it is refused, a check
// skipped when the test runs as root, because root is then the effective user.
TEST(TrustedFileTest, RootOwnsMachineFilesOnly) {
  struct stat st {};
  st.st_uid = 0;
  st.st_mode = S_IFREG | 0644;
  EXPECT_EQ(platform::UntrustedReason(st, TrustedOwner::kUserOrRoot), "");
  if (::geteuid() != 0) {
    EXPECT_EQ(platform::UntrustedReason(st, TrustedOwner::kUser), "owned by user 0");
  }
  st.st_uid = ::geteuid();
  // 0646 gives others write access, so the mode reason applies and the mode is printed as "0646".
  st.st_mode = S_IFREG | 0646;
  EXPECT_EQ(platform::UntrustedReason(st, TrustedOwner::kUser),
            "writable by group or others (mode 0646)");
}

// Reports are deduplicated by path and reason together: the repeated pair prints nothing, while a
// new reason for the same path prints again.
TEST(TrustedFileTest, EachRefusalIsReportedOnce) {
  testing::internal::CaptureStderr();
  platform::ReportUntrustedFile("/x/once.hive", "owned by user 7");
  platform::ReportUntrustedFile("/x/once.hive", "owned by user 7");
  platform::ReportUntrustedFile("/x/once.hive", "writable by group or others (mode 0666)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nodrim: ignoring /x/once.hive: owned by user 7\n"
            "nodrim: ignoring /x/once.hive: writable by group or others (mode 0666)\n");
}

}  // namespace
