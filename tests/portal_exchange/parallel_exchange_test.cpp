// Exchanges side by side, from threads of one process and from several processes: filings of
// services in both encodings go to two gateways whose answers are signed by different
// certificates. Every request verifies over its own bytes at its gateway (the openssl tool
// checks it there), every answer verifies, and every result and signer identity read is that of
// the exchange's own gateway, so no exchange signs with another's code page or reads another's
// signer.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/code_page.h"
#include "tests/portal_exchange/exchange_fixture.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_env.h"

namespace {

using exchange_testing::CertificateSerial;
using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

// One gateway and what every answer of it must give.
struct Route {
  const char* zp;
  const char* host_variable;
  std::string signer;       // PKI name of the certificate that signs its answers
  const char* id_podani;
  const char* output_json;  // the answer's plain output, as the gateway's settings take it
  std::string output_iso;   // the same letters in ISO-8859-2, the bytes the answer carries
  std::string serial;       // of `signer`, as openssl prints it
};

// The services of both encodings: each signs and verifies with its own code page.
constexpr const char16_t* kServices[] = {u"VYU", u"VERPOJ"};  // cp852, ISO-8859-2

// Mismatch: what is wrong with the outcome of one exchange to `route`; empty when it is right.
std::string Mismatch(const Route& route, const char16_t* sluzba, HRESULT hr,
                     const CallStrings& out) {
  const std::u16string data_out = platform::text::ToUtf16(route.output_iso, 1250);
  std::string wrong;
  if (hr != S_OK) wrong += " result " + std::to_string(hr);
  if (Utf8(out.chyba.view()) != "0") wrong += " chyba " + Utf8(out.chyba.view());
  if (!out.varovani.view().empty()) wrong += " varovani " + Utf8(out.varovani.view());
  if (out.id_podani != std::stoi(route.id_podani)) {
    wrong += " id " + std::to_string(out.id_podani);
  }
  if (out.data_out.view() != data_out) wrong += " output " + Utf8(out.data_out.view());
  if (Utf8(out.cert_sn.view()) != route.serial) wrong += " serial " + Utf8(out.cert_sn.view());
  if (out.cert_idn.view().empty()) wrong += " no issuer";
  if (wrong.empty()) return wrong;
  return std::string(route.zp) + " " + Utf8(sluzba) + ":" + wrong;
}

class ParallelExchangeTest : public PortalExchangeTest {
 protected:
  // RunSideBySide: `threads` threads, each filing `rounds` times, each filing to its own mix of
  // route and service (counted from `first`); the mismatches found.
  std::vector<std::string> RunSideBySide(const std::vector<Route>& routes, int threads,
                                         int rounds, int first) const {
    std::vector<std::vector<std::string>> found(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        for (int r = 0; r < rounds; ++r) {
          const std::size_t n = static_cast<std::size_t>(first + t + r);
          const Route& route = routes[n % routes.size()];
          Filing filing;
          filing.zp = platform::text::Utf8ToUtf16(route.zp);
          filing.sluzba = kServices[(n / routes.size()) % std::size(kServices)];
          CallStrings out;
          const HRESULT hr = RunFiling(filing, out);
          std::string wrong = Mismatch(route, filing.sluzba.c_str(), hr, out);
          if (!wrong.empty()) found[t].push_back(std::move(wrong));
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    std::vector<std::string> all;
    for (const auto& list : found) all.insert(all.end(), list.begin(), list.end());
    return all;
  }
};

TEST_F(ParallelExchangeTest, ExchangesSideBySideKeepTheirSettingsAndResults) {
  std::vector<Route> routes = {
      {"PILOT", "TARVELO_GATEWAY_HOST_PILOT", "sign", "1111",
       R"({"format": "", "output_bytes": "šťž 1111"})", "\xB9\xBB\xBE 1111", ""},
      // A signer found nowhere but in the certificate its gateway serves.
      {"PILOT-TVL", "TARVELO_GATEWAY_HOST_PILOT_TVL", "revoked", "2222",
       R"({"format": "", "output_bytes": "ŠŤŽ 2222"})", "\xA9\xAB\xAE 2222", ""},
  };
  std::vector<std::unique_ptr<TestGateway>> gateways;
  testing_support::ScopedEnv hosts;
  for (Route& route : routes) {
    gateways.push_back(std::make_unique<TestGateway>(gateway_testing::GatewayOptions{
        .answer_signer = route.signer, .extra_args = {"--id-podani", route.id_podani}}));
    ASSERT_GT(gateways.back()->port(), 0);
    gateways.back()->SetAnswer(route.output_json);
    route.serial = CertificateSerial(gateways.back()->AnswerCertificate());
    hosts.Set(route.host_variable, gateways.back()->HostPort().c_str());
  }

  // Other processes file at the same time, each with its own engine, on the same user's state.
  constexpr int kProcesses = 2, kProcessThreads = 3, kThreads = 6, kRounds = 2;
  std::vector<testing_support::ForkedChild> processes;
  for (int p = 0; p < kProcesses; ++p) {
    processes.emplace_back([&, p] {
      const std::vector<std::string> wrong =
          RunSideBySide(routes, kProcessThreads, kRounds, 1 + p);
      for (const std::string& line : wrong) std::cerr << "process " << p << ": " << line << "\n";
      return wrong.empty() ? 0 : 1;
    });
    ASSERT_TRUE(processes.back().started());
  }
  EXPECT_EQ(RunSideBySide(routes, kThreads, kRounds, 0), std::vector<std::string>{});
  for (testing_support::ForkedChild& process : processes) {
    EXPECT_TRUE(testing_support::ExitedWith(process.Wait(), 0)) << "its mismatches are above";
  }

  // Each gateway checked every filing it received over the bytes it received.
  int filings = 0;
  for (const auto& gateway : gateways) {
    for (const gateway_testing::RecordedRequest& request : gateway->Requests()) {
      if (FirstValue(request, "path") != "/kom_brana.phtml") continue;
      ++filings;
      EXPECT_EQ(FirstValue(request, "signature"), "verified")
          << FirstValue(request, "signature_detail");
    }
  }
  EXPECT_EQ(filings, (kThreads + kProcesses * kProcessThreads) * kRounds);
}

}  // namespace
