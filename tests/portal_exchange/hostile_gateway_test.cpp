// A hostile gateway through DllTVL_RunNonVis: forged answers that put a genuinely signed Data
// element where a text search finds it before the unsigned one the values come from, and
// answers or certificates without end. Each gives its code, and what the filing held at its
// peak stays bounded.
#include <gtest/gtest.h>

#include <string>

#include "tests/portal_exchange/exchange_fixture.h"
#include "tests/support/peak_memory.h"

namespace {

using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

TEST_F(PortalExchangeTest, HostileGatewayAnswersGiveTheirCodesWithMemoryBounded) {
  const std::string forged =
      "Chyba XML parseru - Odpověď obsahuje více než jeden element <Data> !";
  const std::string too_large = "Neplatná odpověď serveru. HTTP kód 900";
  const std::string not_verified = "Nepodařilo se ověřit podpis serveru:\r";
  struct Case {
    const char* what;
    std::string answer;
    HRESULT result;
    std::string chyba;
    std::string data_out;
    std::string varovani;  // a prefix
    INT id_podani;
  } cases[] = {
      // The signed element in a comment, in lower case, in a CDATA section, in a processing
      // instruction, or first of two: refused, nothing of either element returned.
      {"signed Data in a comment", R"({"answer": "comment-signed"})", S_FALSE, "-1007", forged,
       "", 0},
      {"signed data in lower case", R"({"answer": "lower-case-signed"})", S_FALSE, "-1007",
       forged, "", 0},
      {"signed Data in a CDATA section", R"({"answer": "cdata-signed"})", S_FALSE, "-1007",
       forged, "", 0},
      {"signed Data in a processing instruction", R"({"answer": "pi-signed"})", S_FALSE, "-1007",
       forged, "", 0},
      {"two Data elements", R"({"answer": "two-data"})", S_FALSE, "-1007", forged, "", 0},
      // An answer stopped at its bound is a failure of the HTTP client.
      {"endless chunked answer", R"({"transfer": "endless-chunked"})", S_FALSE, "-1010",
       too_large, "", 0},
      {"answer of 8 GiB announced", R"({"transfer": "huge-length"})", S_FALSE, "-1010",
       too_large, "", 0},
      // A certificate stopped at its bound is one not downloaded: the filing succeeds with the
      // warning that the answer's signer (found nowhere else) could not be verified.
      {"endless chunked certificate", R"({"cert": "endless-chunked", "signer": "revoked"})",
       S_OK, "0", "<Vysledek>OK</Vysledek>", not_verified, 4711},
      {"certificate of 8 GiB announced", R"({"cert": "huge-length", "signer": "revoked"})",
       S_OK, "0", "<Vysledek>OK</Vysledek>", not_verified, 4711},
  };
  TestGateway gateway;  // one gateway, its answer set per filing
  ASSERT_GT(gateway.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway.SetAnswer(c.answer);
    testing_support::PeakMemory peak;
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), c.result);
    // The answer's bound is 32 MiB and the gateway sends up to 1 GiB. The address sanitizer
    // holds freed memory back for a while, so there the peak also counts every buffer the
    // transfer went through (about five times the bound).
    EXPECT_LT(peak.GrowthMiB(), 384.0);
    EXPECT_EQ(Utf8(out.chyba.view()), c.chyba);
    EXPECT_EQ(Utf8(out.data_out.view()), c.data_out);
    const std::string varovani = Utf8(out.varovani.view());
    EXPECT_EQ(varovani.substr(0, c.varovani.size()), c.varovani);
    if (c.varovani.empty()) {
      EXPECT_EQ(varovani, "");
    }
    EXPECT_EQ(out.id_podani, c.id_podani);
  }
}

}  // namespace
