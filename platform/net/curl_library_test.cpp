// The HTTP library loaded at run time: found only where every function is, and mapped into a
// process only once it makes its first request.
#include "platform/net/curl_library.h"

#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/net/http_client.h"

namespace platform::net {
namespace {

bool CurlMapped() {
  bool mapped = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libcurl") != nullptr)
          *static_cast<bool*>(found) = true;
        return 0;
      },
      &mapped);
  return mapped;
}

TEST(CurlLibraryTest, LoadsOnlyALibraryWithEveryFunction) {
  const struct {
    const char* file_name;
    bool loads;
  } cases[] = {
      {"libcurl.so.4", true},
      {"libnodrim-no-such-library.so.0", false},
      {"libc.so.6", false},  // there, but without the functions
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file_name);
    const std::optional<CurlFunctions> functions = LoadCurlFunctions(row.file_name);
    ASSERT_EQ(functions.has_value(), row.loads);
    if (!functions) continue;
    // Every entry is found: a missing one would be called as null.
    const auto* entries = reinterpret_cast<void* const*>(&*functions);
    for (size_t i = 0; i < sizeof(CurlFunctions) / sizeof(void*); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(entries[i], nullptr);
    }
  }
}

TEST(CurlLibraryTest, TheSystemLibraryIsSetUpOnce) {
  const CurlFunctions* first = CurlLibrary();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CurlLibrary(), first);
  EXPECT_STREQ(first->easy_strerror(CURLE_OK), "No error");
}

// A process that links the library, or loads it before it needs it, fails this. It runs in a
// fresh process of its own (re-executed), whatever ran before it here.
TEST(CurlLibraryTest, MappedOnlyFromTheFirstRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (CurlMapped()) {
          std::fputs("mapped before any request\n", stderr);
          _exit(1);
        }
        HttpRequest request;
        request.url = "ftp://127.0.0.1/x";  // refused by the library itself: no server needed
        const HttpResponse response = PerformHttpRequest(request);
        if (response.outcome != HttpOutcome::kNotStarted || !CurlMapped()) {
          std::fputs("not loaded by the request\n", stderr);
          _exit(2);
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::net
