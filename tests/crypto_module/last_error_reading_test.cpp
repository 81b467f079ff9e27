// Reading the last error through the exported functions, as a caller does after a failure: the
// readers of the record's texts leave it as they found it, even when given no out-pointer.
#include <gtest/gtest.h>

#include "crypto/com/ipalvex.h"
#include "platform/com/bstr.h"
#include "tests/crypto_module/module_exports_test_fixture.h"

namespace {

using LastErrorReading = crypto_module_testing::ModuleExportsTest;

TEST_F(LastErrorReading, ANullOutPointerToATextReaderLeavesTheFailure) {
  const struct Row {
    const char* why;
    const char* reader;
  } rows[] = {
      // The failure's text, asked for with nowhere to put it.
      {"the number's text", "GetLastErrorStrW"},
      // The information's text likewise.
      {"the information's text", "GetLastErrorInfoStrW"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // A refused setting leaves {42, 0}, the failure the caller then reads.
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgSignatureHashAlgorithmNumberW")(99), 42);
    EXPECT_EQ(Fn<LONG(BSTR*)>(row.reader)(nullptr), 6);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 42);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorInfoNumberW")(), 0);
    platform::Bstr text;
    EXPECT_EQ(Fn<LONG(BSTR*)>("GetLastErrorStrW")(text.out()), 42);
    // Other exports still record the 6 of a null out-pointer, as before.
    EXPECT_EQ(Fn<LONG(BSTR*)>("AboutW")(nullptr), 6);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), 6);
  }
}

}  // namespace
