// The exchange through DllTVL_RunNonVis against the test gateway: each failure of the gateway
// or of its TLS certificate gives its code and message, a gateway that keeps silent fails after
// the caller's time-out, and the worker's log lines arrive in order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/test_pki.h"
#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "portal/ITVLDLL.h"
#include "portal/portal_test_signer.h"
#include "portal/portal_test_support.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/scoped_user_state.h"

namespace {

using gateway_testing::FirstValue;
using gateway_testing::GatewayOptions;
using gateway_testing::TestGateway;
using tarvelo::testing::BuiltModule;
using tarvelo::testing::CallStrings;
using tarvelo::testing::RegisterModule;
using tarvelo::testing::SoftwareInfo;

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

void* Portal() {
  static void* module = ::dlopen(BuiltModule("libTarvelo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return module;
}

class PortalExchangeTest : public ::testing::Test {
 protected:
  // The user as a deployment sets them up: the crypto module registered, the signing key in "MY"
  // without protection, the test root trusted, the module's confirmation dialog off.
  void SetUp() override {
    ASSERT_NE(Portal(), nullptr) << ::dlerror();
    ASSERT_TRUE(RegisterModule(BuiltModule("libVardec.so")));
    crypt_testing::AddTestSignerToMy();
    tarvelo::testing::SwitchOffSigningConfirmation();
    platform::crypt::CertStoreRef root =
        platform::crypt::CertStore::OpenSystem(platform::crypt::kStoreRoot);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->AddCertificate(
        crypt_testing::ReadFile(crypt_testing::TestPki() / "root-ca.cert.der"),
        platform::crypt::AddDisposition::kUseExisting));
    file_ = state_.root() / "podani.xml";
    std::ofstream(file_) << "<data/>";
  }
  void TearDown() override { ::unsetenv("TARVELO_GATEWAY_HOST_PILOT"); }

  // A hidden filing to the insurer PILOT, whose gateway is `gateway`.
  HRESULT RunNonVis(const TestGateway& gateway, SHORT timeout, CallStrings& out) {
    ::setenv("TARVELO_GATEWAY_HOST_PILOT", gateway.HostPort().c_str(), 1);
    auto* run = reinterpret_cast<DllTVL_RunNonVisFn*>(::dlsym(Portal(), "DllTVL_RunNonVis"));
    EXPECT_NE(run, nullptr);
    platform::Bstr zp(u"PILOT"), sluzba(u"VYU"),
        data(platform::text::Utf8ToUtf16(file_.string()));
    return run(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba.get(), data.get(),
               timeout, software_.rec(), &out.id_podani, out.chyba.slot(), out.varovani.slot(),
               out.data_out.slot(), out.internal_warning.slot(), out.xml_vyzva.slot(),
               out.xml_odpoved.slot());
  }

  testing_support::ScopedUserState state_;
  SoftwareInfo software_;
  std::filesystem::path file_;
};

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
      // Status 200: the answer goes to its processing, which cannot read it yet.
      {"answer", {}, "-1007", "Chyba XML parseru - zpracování odpovědi není k dispozici", true},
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
  const std::filesystem::path folder =
      platform::UserStatePath(platform::UserState::kLogs) / "Tarvelo_Log";
  std::filesystem::create_directories(folder);
  TestGateway gateway({.fault = "404"});
  ASSERT_GT(gateway.port(), 0);
  CallStrings out;
  EXPECT_EQ(RunNonVis(gateway, 30, out), S_FALSE);

  std::ifstream in(folder / "TvlDll.log", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> lines;
  std::istringstream text(Utf8(platform::text::ToUtf16(bytes.str(), 1250)));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string entry = line.size() > 20 ? line.substr(20) : std::string();  // the stamp
    for (const char* prefix : {"THREAD", "GETWEBPAGE", "GETCERT", "ERROR"}) {
      if (entry.rfind(prefix, 0) == 0) lines.push_back(entry);
    }
  }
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
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.content;
    TestGateway gateway;
    ASSERT_GT(gateway.port(), 0);
    CallStrings out;
    RunNonVis(gateway, 30, out);
    // The answer is not read yet: the exchange ends at its processing.
    EXPECT_EQ(Utf8(out.chyba.view()), "-1007");
    const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FirstValue(requests[0], "signature"), "verified")
        << FirstValue(requests[0], "signature_detail");
    EXPECT_EQ(FirstValue(requests[0], "packed"), c.packed);
    EXPECT_NE(gateway.RequestText(1).find(c.marker), std::string::npos);
  }
}

}  // namespace
