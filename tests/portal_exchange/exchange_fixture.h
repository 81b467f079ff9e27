// The fixture of the exchange tests: a user set up as a deployment sets one up (the crypto
// module registered, the signer in "MY", the portal's CA provisioned with nodrim-certstore),
// the portal's calls through its exported functions against a test gateway, and the log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "portal/testing/portal_test_support.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/fresh_module.h"
#include "tests/support/scoped_user_state.h"

namespace exchange_testing {

using tarvelo::testing::CallStrings;

std::string Utf8(std::u16string_view text);

// Filing: the inputs of one filing; empty `data_in` means the fixture's one file.
struct Filing {
  std::u16string zp = u"PILOT";  // the insurer, of RunFiling
  std::u16string sluzba = u"VYU";
  std::u16string data_in;
  std::u16string cert_sn;
  std::u16string cert_idn;
  SHORT timeout = 30;
  bool visible = false;  // DllTVL_Run with its dialog instead of DllTVL_RunNonVis
};

class PortalExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A filing to the insurer PILOT, whose gateway is `gateway` (hidden unless `filing` says).
  HRESULT RunNonVis(const gateway_testing::TestGateway& gateway, SHORT timeout, CallStrings& out);
  HRESULT RunNonVis(const gateway_testing::TestGateway& gateway, const Filing& filing,
                    CallStrings& out);
  // A filing to `filing.zp` at whatever gateway its host setting names; it changes no
  // environment, so threads may call it side by side.
  HRESULT RunFiling(const Filing& filing, CallStrings& out) const;
  // A hidden mailbox operation (no SMS) to PILOT.
  HRESULT SchrOper(const gateway_testing::TestGateway& gateway, std::u16string_view operace,
                   std::u16string_view ids, CallStrings& out);
  // The SMS road to PILOT, hidden: the code request, and a filing with the code.
  HRESULT SMSAuthNonVis(const gateway_testing::TestGateway& gateway, std::u16string_view login,
                        std::u16string_view password, CallStrings& out);
  HRESULT SMSRunNonVis(const gateway_testing::TestGateway& gateway, std::u16string_view login,
                       std::u16string_view code, CallStrings& out);

  // EnableLog: creates the portal's log folder, so the calls from now on are logged.
  void EnableLog();
  // WorkerLogLines: the log's THREAD, GETWEBPAGE, GETCERT and ERROR lines without their time
  // stamps, as UTF-8.
  std::vector<std::string> WorkerLogLines() const;

  testing_support::ScopedUserState state_;
  std::optional<testing_support::FreshModule> crypto_module_;  // loaded for this test alone
  tarvelo::testing::SoftwareInfo software_;
  std::filesystem::path file_;
};

// CertificateSerial: the serial number of the PEM certificate `cert` as openssl prints it, in
// hexadecimal without leading zeros.
std::string CertificateSerial(const std::filesystem::path& cert);

// Certstore: runs the built nodrim-certstore with `args`; its exit status.
int Certstore(const std::vector<std::string>& args);

}  // namespace exchange_testing
