// The main of every test program: gives each test process its own per-user state folder,
// Prague's time zone and Qt's offscreen platform (unless the caller chose otherwise), then runs
// GoogleTest. CTest runs each test in its own process, so no two tests share state.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sys/user_state.h"
#include "tests/support/scoped_user_state.h"

// Leaks inside system libraries the tests load (not the system's own code); LeakSanitizer asks
// for these itself, so a test run by hand or by CTest alone needs no LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libdbus\n";
}

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Prague", 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::filesystem::path state;
  if (std::getenv(platform::kUserStateEnv) == nullptr) {
    state = testing_support::MakeTempDir("nodrim-home-");
    ::setenv(platform::kUserStateEnv, state.c_str(), 1);
  }
  ::testing::InitGoogleMock(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (!state.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
  }
  return result;
}
