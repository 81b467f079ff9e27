// Debug_XML_vyzva as a caller who logs it reads it, through DllTVL_RunNonVis against the test
// gateway: the request's bytes in the service's encoding, each widened as a Windows-1250
// character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/code_page.h"
#include "tests/portal_exchange/exchange_fixture.h"

namespace {

using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

// LastFiling: the number of the last request that posted a filing (the certificate's download
// is recorded too).
int LastFiling(const TestGateway& gateway) {
  const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
  for (std::size_t n = requests.size(); n > 0; --n) {
    if (FirstValue(requests[n - 1], "method") == "POST") return static_cast<int>(n);
  }
  return 0;
}

// Narrowed with code page 1250, Debug_XML_vyzva is exactly the request the gateway received,
// and those bytes read in the service's encoding give the login sentence; so a cp852 request
// looks garbled as Windows-1250 text, and an ISO-8859-2 one differs only in a few letters.
TEST_F(PortalExchangeTest, DebugRequestTextIsTheBytesSentWidenedAsWindows1250) {
  struct Case {
    const char16_t* sluzba;
    UINT encoding;        // the service's
    const char* garbled;  // the login sentence's start as Debug_XML_vyzva shows it, UTF-8
  } cases[] = {
      {u"VYU", 852, "Tˇmto se pýihlaçuji k Port\u00A0lu PILOT"},  // a cp852 service
      {u"VERPOJ", 28592, "Tímto se přihlaąuji k Portálu PILOT"},  // an ISO-8859-2 service
  };
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::text::Utf16ToUtf8(c.sluzba));
    Filing filing;
    filing.sluzba = c.sluzba;
    CallStrings out;
    ASSERT_EQ(RunNonVis(gateway, filing, out), S_OK);
    const std::string sent = gateway.RequestText(LastFiling(gateway));
    ASSERT_FALSE(sent.empty());
    bool narrowed = false;
    EXPECT_EQ(platform::text::FromUtf16(out.xml_vyzva.view(), 1250, &narrowed), sent);
    EXPECT_TRUE(narrowed);
    const std::string shown = platform::text::Utf16ToUtf8(out.xml_vyzva.view());
    EXPECT_NE(shown.find(c.garbled), std::string::npos) << shown;
    const std::string read =
        platform::text::Utf16ToUtf8(platform::text::ToUtf16(sent, c.encoding));
    EXPECT_NE(read.find("Tímto se přihlašuji k Portálu PILOT"), std::string::npos) << read;
  }
}

}  // namespace
