// The time-stamp client against a TSA whose answer has no end: read to the connection's end,
// or announced by a Content-Length of 2 GiB. Each is stopped at the answer's bound of 1 MiB as
// it arrives (the announced one before its body), fails as a failed download, and what the
// exchange held at its peak stays bounded.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/create/create_operation.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using tsa_testing::SetTsaUserOption;
using tsa_testing::TsaResponderProcess;

class TsaClientDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = state_.root() / "tsa-download-test";
    fs::create_directories(folder_);
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder_));
  }
  void TearDown() override { vardec::Engine().ReleaseAllLastCerts(); }

  // TimeStamp: the TimeStamp member's work over a short text against `tsa`.
  LONG TimeStamp(const TsaResponderProcess& tsa) {
    SetTsaUserOption(u"TsaServer", tsa.Url());
    BSTR input = SysAllocString(u"data");
    BSTR output = nullptr;
    const LONG e = vardec::create::RunCreateOperation(vardec::Engine(), input, &output, 0,
                                                      vdTimeStamp, 0, nullptr);
    SysFreeString(input);
    SysFreeString(output);
    return e;
  }

  testing_support::ScopedUserState state_;
  fs::path folder_;
};

TEST_F(TsaClientDownloadTest, AnswersWithoutEndAreStoppedAtTheirBound) {
  for (const char* fault : {"endless", "huge-length"}) {
    SCOPED_TRACE(fault);
    TsaResponderProcess tsa(folder_, fault);
    ASSERT_GT(tsa.port(), 0);
    testing_support::PeakMemory peak;
    EXPECT_EQ(TimeStamp(tsa), 7500);
    // The bound is 1 MiB and the TSA sends up to 1 GiB; the address sanitizer holding freed
    // memory back makes the peak several times the bound.
    EXPECT_LT(peak.GrowthMiB(), 64.0);
    EXPECT_EQ(vardec::Engine().lastError.GetNumber(), 7500);
    EXPECT_EQ(vardec::Engine().lastError.GetInfo(), 0);
  }
}

}  // namespace
