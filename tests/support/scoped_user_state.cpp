// Temporary per-user state for tests.
#include "tests/support/scoped_user_state.h"

#include <cstdlib>
#include <system_error>

#include "platform/sys/user_state.h"

namespace testing_support {

ScopedUserState::ScopedUserState() : root_(MakeTempDir("nodrim-state-")) {
  // The earlier value is kept so the destructor can restore it; a variable unset before is unset
  // again afterwards, not set to an empty string.
  if (const char* old = std::getenv(platform::kUserStateEnv)) previous_ = old;
  ::setenv(platform::kUserStateEnv, root_.c_str(), 1);
}

ScopedUserState::~ScopedUserState() {
  if (previous_) {
    ::setenv(platform::kUserStateEnv, previous_->c_str(), 1);
  } else {
    ::unsetenv(platform::kUserStateEnv);
  }
  // Removal errors go to ec so the destructor never throws; a folder that cannot be removed stays
  // behind.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path SourceDir() { return NODRIM_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return NODRIM_BINARY_DIR; }

}  // namespace testing_support
