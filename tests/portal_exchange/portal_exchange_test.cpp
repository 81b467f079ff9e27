// The exchange through DllTVL_RunNonVis against the test gateway: each failure of the gateway
// or of its TLS certificate gives its code and message, a gateway that keeps silent fails after
// the caller's time-out, the worker's log lines arrive in order, and filings arrive signed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/portal_exchange/exchange_fixture.h"
#include "tests/support/read_file.h"

namespace {

using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::FirstValue;
using gateway_testing::GatewayOptions;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

// Every way the gateway fails to give a readable answer, with the code and message it gives.
TEST_F(PortalExchangeTest, GatewayFailuresGiveTheirCodes) {
  struct Case {
    const char* what;
    GatewayOptions gateway;
    const char* chyba;
    const char* data_out;
    bool reaches_gateway;
  } cases[] = {
      {"404", {.fault = "404"}, "-1010", "Neplatná odpověď serveru. HTTP kód 404", true},
      {"500", {.fault = "500"}, "-1010", "Neplatná odpověď serveru. HTTP kód 500", true},
      {"closed without an answer", {.fault = "close"}, "-1011", "Server Tarvelo není dostupný.",
       true},
      {"certificate for another name", {.tls = "wrong-name"}, "-1011",
       "Server Tarvelo není dostupný.", false},
      {"certificate from an unknown CA", {.tls = "unknown-ca"}, "-1011",
       "Server Tarvelo není dostupný.", false},
      {"expired certificate", {.tls = "expired"}, "-1011", "Server Tarvelo není dostupný.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGateway gateway(c.gateway);
    ASSERT_GT(gateway.port(), 0);
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_FALSE);
    EXPECT_EQ(Utf8(out.chyba.view()), c.chyba);
    EXPECT_EQ(Utf8(out.data_out.view()), c.data_out);
    EXPECT_EQ(out.id_podani, 0);
    const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
    if (!c.reaches_gateway) {
      EXPECT_TRUE(requests.empty()) << "TLS is verified before anything is sent";
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FirstValue(requests[0], "method"), "POST");
    EXPECT_EQ(FirstValue(requests[0], "path"), "/kom_brana.phtml");
    bool agent = false, content_type = false;
    for (auto [it, end] = requests[0].equal_range("header"); it != end; ++it) {
      agent |= it->second == "User-Agent: Tarvelo.DLL verze 3.0.1.47";
      content_type |= it->second == "Content-Type: application/x-www-form-urlencoded";
    }
    EXPECT_TRUE(agent);
    EXPECT_TRUE(content_type);
  }
}

// A gateway that keeps silent: the caller's time-out ends the post, and the dialog closes two
// seconds after that outcome.
TEST_F(PortalExchangeTest, SilentGatewayFailsAfterTheTimeOut) {
  TestGateway gateway({.fault = "delay", .delay_seconds = 30});
  ASSERT_GT(gateway.port(), 0);
  CallStrings out;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(RunNonVis(gateway, 2, out), S_FALSE);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(Utf8(out.chyba.view()), "-1011");
  EXPECT_EQ(Utf8(out.data_out.view()), "Server Tarvelo není dostupný.");
  EXPECT_GE(took, std::chrono::milliseconds(4000)) << "2 s time-out, then 2 s to close";
  EXPECT_LT(took, std::chrono::milliseconds(15000)) << "not the gateway's 30 s";
}

// The worker's log lines reach the log through the dialog's thread, in the order written, with
// the error line where the results are handed back.
TEST_F(PortalExchangeTest, LogHoldsTheWorkersLinesInOrder) {
  EnableLog();
  TestGateway gateway({.fault = "404"});
  ASSERT_GT(gateway.port(), 0);
  CallStrings out;
  EXPECT_EQ(RunNonVis(gateway, 30, out), S_FALSE);
  const std::vector<std::string> lines = WorkerLogLines();
  const std::string url = "https://" + gateway.HostPort() + "/kom_brana.phtml";
  const std::vector<std::string> expected = {
      "THREAD ::: Vstup do Thread.Execute",
      "THREAD ::: Vstup do MainExecute",
      "GETWEBPAGE >>> Požadavek na stažení URL " + url,
      "GETWEBPAGE ::: spuštění HTTPSender.HTTPMethod",
      "GETWEBPAGE ::: dokončení HTTPSender.HTTPMethod",
      "GETWEBPAGE ::: HTTP result code: 404",
      "GETWEBPAGE <<< Konec metody",
      "THREAD ::: Výstup z MainExecute",
      "THREAD ::: Zahájena synchronizační odpověď",
      "ERROR !!! -1010: Neplatná odpověď serveru. HTTP kód 404",
      "THREAD ::: Ukončena synchronizační odpověď",
      "THREAD ::: Výstup z Thread.Execute - ukončuji vlákno",
  };
  EXPECT_EQ(lines, expected);
}

// A filing leaves the library signed: the gateway checks the detached signature of the Data
// span it received with the openssl tool. A long compressible filing travels packed and unpacks
// to the document that says so.
TEST_F(PortalExchangeTest, FilingsArriveSignedAndLongOnesPacked) {
  struct Case {
    const char* what;
    std::string content;
    const char* packed;
    const char* marker;
  } cases[] = {
      {"short filing", "<data/>", "no", "komprimovano: ne  -->"},
      {"20 KiB compressible filing",
       "<data>" + std::string(20 * 1024, 'a') + "</data>", "yes", "komprimovano: ano"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, c.content));
    TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    CallStrings out;
    EXPECT_EQ(RunNonVis(gateway, 30, out), S_OK);
    EXPECT_EQ(Utf8(out.chyba.view()), "0");
    const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 2u) << "the filing, then the download of the certificate";
    EXPECT_EQ(FirstValue(requests[1], "path"), "/portal_sign.pem");
    EXPECT_EQ(FirstValue(requests[0], "signature"), "verified")
        << FirstValue(requests[0], "signature_detail");
    EXPECT_EQ(FirstValue(requests[0], "packed"), c.packed);
    EXPECT_NE(gateway.RequestText(1).find(c.marker), std::string::npos);
  }
}

}  // namespace
