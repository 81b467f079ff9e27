// A gateway answer whose element carries tens of thousands of attributes, or whose DTD gives
// one that many defaults, through DllTVL_RunNonVis: refused with -1007 at once instead of
// holding the call for minutes; an element at the bound reads as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/portal_exchange/exchange_fixture.h"

namespace {

using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

// Attributes: `n` attributes named `prefix` + index, each with an empty value.
std::string Attributes(int n, const std::string& prefix) {
  std::string text;
  for (int i = 0; i < n; ++i) text += " " + prefix + std::to_string(i) + "=''";
  return text;
}

TEST_F(PortalExchangeTest, AnAnswerCrowdedWithAttributesIsRefusedWithinTheCallsTime) {
  // The answer opens with its declaration; the crowded tag is on the line after it.
  const std::string crowded = "Chyba XML parseru - Element má více než 64 atributů (řádek 2)";
  struct Case {
    const char* what;
    std::string answer;
    HRESULT result;
    std::string chyba;
    std::string data_out;
    INT id_podani;
  } cases[] = {
      {"64 attributes on the output element: read as usual",
       R"({"mailbox": "<Seznam)" + Attributes(64, "a") + R"(>seznam</Seznam>"})", S_OK, "0",
       "seznam", 4711},
      {"40,000 attributes on the output element",
       R"({"mailbox": "<Seznam)" + Attributes(40000, "a") + R"(/>"})", S_FALSE, "-1007",
       crowded, 0},
      {"40,000 namespace declarations on the output element",
       R"({"mailbox": "<Seznam)" + Attributes(40000, "xmlns:p") + R"(/>"})", S_FALSE, "-1007",
       crowded, 0},
      {"40,000 namespace defaults for Data from the DTD",
       R"({"dtd": "<!ATTLIST Data)" + Attributes(40000, "xmlns:p") + R"(>"})", S_FALSE,
       "-1007", crowded, 0},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    CallStrings out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunNonVis(gateway, 30, out), c.result);
    // The exchange and the dialog's 2 s closing delay, far inside the 30 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(Utf8(out.chyba.view()), c.chyba);
    EXPECT_EQ(Utf8(out.data_out.view()), c.data_out);
    EXPECT_EQ(out.id_podani, c.id_podani);
  }
}

}  // namespace
