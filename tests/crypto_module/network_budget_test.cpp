// One call of the crypto module has one network budget of 45 s, whatever it does on the network:
// a signature with a signature and an archive time stamp (CfgSign 33) from a TSA that answers
// each request 30 s late ends at the budget during its second exchange, and a time stamp whose
// TSA name takes 70 s to look up ends at the budget too. Meanwhile another thread's call of the
// module comes back within a minute. Each budget is waited for in full, as a caller meets it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/crypt/testing/test_signer.h"
#include "platform/text/code_page.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/another_caller.h"
#include "tests/support/read_file.h"
#include "tests/support/slow_lookup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Bstr;
using std::chrono::seconds;

constexpr LONG kSignWithTimeStamp = 1;    // CfgSign: the signature time stamp
constexpr LONG kSignArchival = 32;        // CfgSign: the archive time stamp
constexpr LONG kHttpError = 7500;         // "Chyba při komunikaci prostřednictvím protokolu HTTP."

class NetworkBudget : public crypto_module_testing::ModuleExportsTest {
 protected:
  void BeforeModuleLoads() override {
    folder_ = state_->root() / "budget";
    fs::create_directories(folder_);
    crypt_testing::AddTestSignerToMy();
    ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder_));
    tsa_.emplace(folder_, "none");
    ASSERT_GT(tsa_->port(), 0);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    Fn<LONG(LONG)>("SetCfgWarningDlgW")(0);
    const Bstr pem(platform::text::Utf8ToUtf16(
        testing_support::ReadFileText(crypt_testing::TestPki() / "sign.cert.pem")));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetDefaultCertSenderSignaturePemW")(pem.get()), 0);
  }
  void TearDown() override {
    tsa_.reset();
    ModuleExportsTest::TearDown();
  }

  // UseTsa: the user's TsaServer: the loopback TSA's mode `fault`, reached by the name `host`.
  void UseTsa(const std::string& host, const std::string& fault) {
    tsa_testing::SetTsaUserOption(
        u"TsaServer", "http://" + host + ":" + std::to_string(tsa_->port()) + "/" + fault);
  }

  // WaitUntil: polls `ready` for up to 20 s.
  template <typename Ready>
  static bool WaitUntil(Ready ready) {
    const auto until = Clock::now() + seconds(20);
    while (!ready() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
  }

  fs::path folder_;
  std::optional<tsa_testing::TsaResponderProcess> tsa_;
};

TEST_F(NetworkBudget, TwoTimeStampsOfOneSignatureShareOneBudget) {
  UseTsa("127.0.0.1", "late");
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgSignW")(kSignWithTimeStamp | kSignArchival), 0);
  auto* sign = Fn<LONG(BSTR, BSTR*, LONG)>("SignW");
  auto* encode = Fn<LONG(BSTR, BSTR*)>("EncodeW");
  ASSERT_TRUE(sign != nullptr && encode != nullptr);

  const auto started = Clock::now();
  std::future<LONG> signing = std::async(std::launch::async, [&] {
    const Bstr data = Bstr::from_utf8("podpis se dvěma razítky");
    Bstr signed_message;
    return sign(data.get(), signed_message.out(), 1);
  });
  // Once the TSA has the first request, the signature is inside the module.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(tsa_->Record("request-1.der")); }));
  const testing_support::AnotherCall other = testing_support::EncodeAsAnotherCaller(encode);
  EXPECT_EQ(other.result, 0);
  EXPECT_LT(other.took, seconds(60));

  EXPECT_EQ(signing.get(), kHttpError);
  const auto took = Clock::now() - started;
  // The signature time stamp came at 30 s; the archive stamp had the 15 s left.
  EXPECT_TRUE(fs::exists(tsa_->Record("response-1.der")));
  EXPECT_TRUE(fs::exists(tsa_->Record("request-2.der")));
  EXPECT_GE(took, seconds(44));
  EXPECT_LT(took, seconds(50));
}

TEST_F(NetworkBudget, ASlowNameLookupEndsTheTimeStampAtTheBudget) {
  ASSERT_TRUE(testing_support::SlowLookups(seconds(70))) << "needs the slow-lookup shim";
  UseTsa(testing_support::kSlowLookupHost, "none");
  auto* time_stamp = Fn<LONG(BSTR, BSTR*)>("TimeStampW");
  auto* encode = Fn<LONG(BSTR, BSTR*)>("EncodeW");
  ASSERT_TRUE(time_stamp != nullptr && encode != nullptr);

  const auto started = Clock::now();
  std::future<LONG> stamp = std::async(std::launch::async, [&] {
    const Bstr data = Bstr::from_utf8("razítko, pomalé jméno");
    Bstr token;
    return time_stamp(data.get(), token.out());
  });
  // Once the TSA's name is being looked up, the time stamp is inside the module.
  ASSERT_TRUE(WaitUntil([] { return testing_support::SlowLookupsBegun() > 0; }));
  const testing_support::AnotherCall other = testing_support::EncodeAsAnotherCaller(encode);
  EXPECT_EQ(other.result, 0);
  EXPECT_LT(other.took, seconds(60));

  EXPECT_EQ(stamp.get(), kHttpError);
  const auto took = Clock::now() - started;
  EXPECT_GE(took, seconds(44));
  EXPECT_LT(took, seconds(50));
  EXPECT_FALSE(fs::exists(tsa_->Record("request-1.der"))) << "the TSA was never reached";
  testing_support::SlowLookups(seconds(0));
}

}  // namespace
