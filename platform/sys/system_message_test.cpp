// System message texts: Win32 codes and HRESULTs with their text, unknown codes by number.
#include "platform/sys/system_message.h"

#include <gtest/gtest.h>

#include "platform/win_error.h"

namespace {

TEST(SystemMessageTest, TextsAndLines) {
  const struct {
    const char* what;
    DWORD code;
    const char* line;
  } kCases[] = {
      {"a file error", ERROR_FILE_NOT_FOUND,
       "The system cannot find the file specified. (error 2)"},
      {"the write fault", ERROR_WRITE_FAULT,
       "The system cannot write to the specified device. (error 29)"},
      {"a registry error", ERROR_CANTWRITE,
       "The configuration registry key could not be written. (error 1013)"},
      {"an HRESULT, in hexadecimal", static_cast<DWORD>(NTE_PERM),
       "Access denied. (error 0x80090010)"},
      {"an unknown Win32 code", 99999, "Unknown error 99999. (error 99999)"},
      {"an unknown HRESULT", 0x80001234u, "Unknown error 0x80001234. (error 0x80001234)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::SystemErrorLine(c.code), c.line);
    EXPECT_FALSE(platform::SystemMessageText(c.code).empty());
  }
}

}  // namespace
