// A slow time-stamping authority holds the module's other callers no longer than the exchange's
// deadline: while TimeStampW waits for a TSA that drips its answer out an octet a second,
// another thread's call of the module comes back within a minute, and the time stamp fails as
// a failed HTTP exchange. The deadline is waited for in full, as a caller meets it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "crypto/timestamp/testing/prepared_tsa.h"
#include "crypto/timestamp/testing/tsa_responder_process.h"
#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/com/bstr.h"
#include "tests/support/another_caller.h"
#include "tests/support/fresh_module.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Bstr;
using std::chrono::seconds;

TEST(TimeStampDeadline, ADrippingTsaHoldsAnotherThreadsCallLessThanAMinute) {
  testing_support::ScopedUserState state;
  const fs::path folder = state.root() / "tsa-deadline";
  fs::create_directories(folder);
  ASSERT_NO_FATAL_FAILURE(tsa_testing::PrepareTestTsa(folder));
  tsa_testing::TsaResponderProcess tsa(folder, "drip");
  ASSERT_GT(tsa.port(), 0);
  tsa_testing::SetTsaUserOption(u"TsaServer", tsa.Url());

  testing_support::FreshModule module(NODRIM_VARDEC_MODULE);
  ASSERT_NE(module.handle(), nullptr);
  auto* time_stamp = module.Export<LONG(BSTR, BSTR*)>("TimeStampW");
  auto* encode = module.Export<LONG(BSTR, BSTR*)>("EncodeW");
  ASSERT_TRUE(time_stamp != nullptr && encode != nullptr);

  const auto stamp_started = Clock::now();
  std::future<LONG> stamp = std::async(std::launch::async, [&] {
    const Bstr data = Bstr::from_utf8("razítko, pomalu");
    Bstr token;
    return time_stamp(data.get(), token.out());
  });
  // Once the TSA has the request, the time stamp is inside the module.
  while (!fs::exists(tsa.Record("request-1.der")) && Clock::now() - stamp_started < seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(tsa.Record("request-1.der")));

  const testing_support::AnotherCall other = testing_support::EncodeAsAnotherCaller(encode);
  EXPECT_EQ(other.result, 0);
  EXPECT_LT(other.took, seconds(60));
  EXPECT_FALSE(other.encoded.is_null());

  EXPECT_EQ(stamp.get(), 7500);  // "Chyba při komunikaci prostřednictvím protokolu HTTP."
  // The exchange's deadline is 45 s.
  const auto stamp_took = Clock::now() - stamp_started;
  EXPECT_GE(stamp_took, seconds(44));
  EXPECT_LT(stamp_took, seconds(50));
}

}  // namespace
