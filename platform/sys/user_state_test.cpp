// Per-user state: the redirect variable wins, folders are private, XDG is the fallback.
#include "platform/sys/user_state.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/scoped_user_state.h"

namespace {

// Under a redirect, the three kinds are separate direct children of the redirect root, and a
// folder that UserStateDir creates gets mode 0700.
TEST(UserState, RedirectedFoldersArePrivateAndSeparate) {
  testing_support::ScopedUserState state;
  auto registry = platform::UserStateDir(platform::UserState::kRegistry);
  auto stores = platform::UserStateDir(platform::UserState::kCertStores);
  auto logs = platform::UserStateDir(platform::UserState::kLogs);
  EXPECT_EQ(registry.parent_path(), state.root());
  EXPECT_EQ(stores.parent_path(), state.root());
  EXPECT_EQ(logs.parent_path(), state.root());
  EXPECT_NE(registry, stores);
  EXPECT_NE(stores, logs);
  struct stat st {};
  ASSERT_EQ(::stat(registry.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UserState, WithoutRedirectUsesXdgFolders) {
  // Unsetting the redirect after the scoped state exists makes UserStatePath fall back to the XDG
  // variables.
  testing_support::ScopedUserState state;  // restores the variable afterwards
  ::unsetenv(platform::kUserStateEnv);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(platform::UserStatePath(platform::UserState::kRegistry), "/xdg/config/nodrim/registry");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  // The relative XDG_DATA_HOME is ignored, so the path falls back to HOME/.local/share.
  EXPECT_EQ(platform::UserStatePath(platform::UserState::kCertStores),
            "/home/someone/.local/share/nodrim/certstores");
  ::unsetenv("XDG_DATA_HOME");
}

// A relative NODRIM_HOME is a folder of the working folder; the XDG folders are never used
// while it is set, and one that is missing is reported by its whole path.
TEST(UserState, RelativeRedirectIsTakenFromTheWorkingFolder) {
  // The XDG variables are set to absolute paths so the test can show they are ignored while the
  // redirect is set.
  testing_support::ScopedUserState state;
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  // Read once, and used as the base every relative redirect value must resolve against.
  const std::filesystem::path working = std::filesystem::current_path();
  const struct {
    const char* what;
    const char* value;
    std::filesystem::path root;
  } kCases[] = {
      {"a name", "relhome", working / "relhome"},
      {"a path below", "rel/home", working / "rel/home"},
      {"the working folder", ".", working / "."},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ::setenv(platform::kUserStateEnv, row.value, 1);
    EXPECT_TRUE(platform::UserStateRedirected());
    EXPECT_EQ(platform::UserStatePath(platform::UserState::kRegistry), row.root / "registry");
    EXPECT_EQ(platform::UserStatePath(platform::UserState::kCertStores), row.root / "certstores");
  }
  ::setenv(platform::kUserStateEnv, "no-such-relative-home", 1);
  // A missing relative redirect is reported by its absolute path, not by the raw value.
  EXPECT_EQ(platform::MissingUserStateRoot(), working / "no-such-relative-home");
  ::setenv(platform::kUserStateEnv, ".", 1);
  // "." names an existing folder, so nothing is reported as missing.
  EXPECT_TRUE(platform::MissingUserStateRoot().empty());
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
