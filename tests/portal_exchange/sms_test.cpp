// The SMS road end to end: SMSAuth asks for a code with the login and password, SMSRun files
// with the login and the code; the gateway checks each against its own and answers as the
// portal does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/portal_exchange/exchange_fixture.h"

namespace {

using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

TEST_F(PortalExchangeTest, SmsAuthThenSmsRun) {
  TestGateway gateway({.extra_args = {"--sms-login", "novák", "--sms-password", "tajné heslo",
                                      "--sms-code", "842 113"}});
  ASSERT_GT(gateway.port(), 0);
  struct Step {
    const char* what;
    bool auth;
    std::u16string login;
    std::u16string secret;
    const char* verdict;
    const char* chyba;  // the gateway's answer to it
  } steps[] = {
      {"code asked for", true, u" novák ", u"tajné heslo", "verified", "0"},
      {"code asked for with a wrong password", true, u"novák", u"tajné heslo ", "failed", "SMS"},
      {"filing with the code", false, u"novák", u" 842 113 ", "verified", "0"},
      {"filing with a wrong code", false, u"novák", u"842 114", "failed", "SMS"},
      {"filing by another user", false, u"novak", u"842 113", "failed", "SMS"},
  };
  int number = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    CallStrings out;
    const HRESULT hr = s.auth ? SMSAuthNonVis(gateway, s.login, s.secret, out)
                              : SMSRunNonVis(gateway, s.login, s.secret, out);
    EXPECT_EQ(hr, S_OK) << "the portal's own error is no error of the library";
    EXPECT_EQ(Utf8(out.chyba.view()), s.chyba);
    EXPECT_EQ(Utf8(out.varovani.view()), "") << "the answer verifies";
    const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
    number += 2;  // the post and the certificate download
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(number));
    const gateway_testing::RecordedRequest& post = requests[number - 2];
    EXPECT_EQ(FirstValue(post, "sms"), s.verdict);
    EXPECT_EQ(FirstValue(post, "signature"), "none") << "an SMS request is not signed";
  }
  // The login travels trimmed, the password exactly as given, the code trimmed.
  const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
  EXPECT_EQ(FirstValue(requests[0], "sms_login"), "novák");
  EXPECT_EQ(FirstValue(requests[2], "sms_password"), "tajné heslo ");
  EXPECT_EQ(FirstValue(requests[4], "sms_code"), "842 113");
}

}  // namespace
