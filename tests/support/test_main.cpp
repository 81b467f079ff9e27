// The main of every test program: gives each test process its own per-user state folder,
// Prague's time zone and Qt's offscreen platform (unless the caller chose otherwise), then runs
// GoogleTest. CTest runs each test in its own process, so no two tests share state.
#include <cstdlib>
#include <filesystem>
#include <string>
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

#if defined(__SANITIZE_ADDRESS__)
#define NODRIM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODRIM_TEST_SANITIZED 1
#endif
#endif

#ifdef NODRIM_TEST_SANITIZED
// Our modules are loaded with dlopen, so their thread-locals live in blocks the C library
// allocates. The leak checker's record of such a block guesses its bounds from its address: one
// placed 16 bytes past a page boundary (one process in a few hundred) is read as the header of an
// older C library, and the checker crashes at exit scanning the range it made up. Without that
// record nothing is missed: no thread-local of ours or of a library we load holds a heap pointer,
// and the main thread's are destroyed before the check.
constexpr char kSanitizerDefaults[] = "intercept_tls_get_addr=0";

extern "C" const char* __asan_default_options() { return kSanitizerDefaults; }

// The programs a test starts load the same modules: they get the default too, and a caller's
// own ASAN_OPTIONS, coming later, still wins.
static void PassSanitizerDefaultsToChildren() {
  const char* own = std::getenv("ASAN_OPTIONS");
  std::string options = kSanitizerDefaults;
  if (own != nullptr && *own != '\0') options.append(":").append(own);
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}
#else
static void PassSanitizerDefaultsToChildren() {}
#endif

int main(int argc, char** argv) {
  PassSanitizerDefaultsToChildren();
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
