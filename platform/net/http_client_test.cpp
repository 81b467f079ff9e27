// The HTTP client against the test gateway: POST and GET with headers, no redirect followed,
// large answers read whole, bodies past their bound stopped as they arrive, the time-out, the
// cancel hook, a connection closed without an answer, and TLS trusted only through "ROOT" with
// each failure class.
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/gateway/test_gateway.h"
#include "tests/support/peak_memory.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/slow_lookup.h"

namespace platform::net {
namespace {

using gateway_testing::GatewayOptions;
using gateway_testing::TestGateway;
using std::chrono::milliseconds;

class HttpClientTest : public ::testing::Test {
 protected:
  // The test root as the user's trust anchor.
  void TrustTestRoot() {
    crypt::CertStoreRef root = crypt::CertStore::OpenSystem(crypt::kStoreRoot);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->AddCertificate(
        testing_support::ReadFileBytes(crypt_testing::TestPki() / "root-ca.cert.der"),
        crypt::AddDisposition::kUseExisting));
  }

  HttpResponse Get(const TestGateway& gateway, std::string_view path) {
    HttpRequest request;
    request.url = gateway.Url(path);
    request.timeout = milliseconds(20000);
    return PerformHttpRequest(request);
  }

  testing_support::ScopedUserState state_;
};

TEST_F(HttpClientTest, PostSendsBodyHeadersAndUserAgent) {
  TrustTestRoot();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  HttpRequest request;
  request.method = HttpMethod::kPost;
  request.url = gateway.Url("/echo");
  request.user_agent = "Tester 1.0";
  request.headers = {"Content-Type: application/x-www-form-urlencoded", "X-Probe: 42"};
  request.body = std::string("a=1&b=%20\0z", 11);
  request.timeout = milliseconds(20000);
  HttpResponse response = PerformHttpRequest(request);
  ASSERT_EQ(response.outcome, HttpOutcome::kAnswered) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("method: POST\n"), std::string::npos) << response.body;
  EXPECT_NE(response.body.find("header: User-Agent: Tester 1.0\n"), std::string::npos);
  EXPECT_NE(response.body.find("header: X-Probe: 42\n"), std::string::npos);
  EXPECT_NE(response.body.find("header: Content-Type: application/x-www-form-urlencoded\n"),
            std::string::npos);
  EXPECT_NE(response.body.find(std::string("body: a=1&b=%20\0z\n", 18)), std::string::npos)
      << "the body goes as bytes, a NUL included";
}

TEST_F(HttpClientTest, GetStatusesRedirectsAndLargeAnswers) {
  TrustTestRoot();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  HttpResponse echo = Get(gateway, "/echo");
  ASSERT_EQ(echo.outcome, HttpOutcome::kAnswered) << echo.error;
  EXPECT_NE(echo.body.find("method: GET\n"), std::string::npos);

  HttpResponse missing = Get(gateway, "/nothing-here");
  EXPECT_EQ(missing.outcome, HttpOutcome::kAnswered);
  EXPECT_EQ(missing.status, 404);

  HttpResponse redirect = Get(gateway, "/redirect");
  EXPECT_EQ(redirect.outcome, HttpOutcome::kAnswered);
  EXPECT_EQ(redirect.status, 302) << "a redirect is returned, not followed";
  EXPECT_EQ(redirect.body, "moved\n");
  EXPECT_EQ(gateway.Requests().size(), 3u) << "nothing went to the redirect's target";

  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5} << 20}) {
    SCOPED_TRACE(size);
    HttpResponse large = Get(gateway, "/large?bytes=" + std::to_string(size));
    ASSERT_EQ(large.outcome, HttpOutcome::kAnswered) << large.error;
    ASSERT_EQ(large.body.size(), size);
    bool pattern = true;
    for (std::size_t i = 0; i < size && pattern; ++i) {
      pattern = static_cast<unsigned char>(large.body[i]) == i % 256;
    }
    EXPECT_TRUE(pattern);
  }
}

// A body up to its bound is kept whole; one past it is stopped with nothing kept, whether its
// Content-Length says so (refused before the body) or it grows past the bound as it arrives;
// an endless body so holds no more memory than the bound.
TEST_F(HttpClientTest, BodiesPastTheirBoundAreStoppedAsTheyArrive) {
  TrustTestRoot();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  constexpr std::size_t kBound = 100000;
  struct Case {
    const char* path;
    HttpOutcome outcome;
  } cases[] = {
      {"/large?bytes=100000", HttpOutcome::kAnswered},            // the bound itself
      {"/large?bytes=100000&chunked=1", HttpOutcome::kAnswered},
      {"/large?bytes=100001", HttpOutcome::kTooLarge},            // by its Content-Length
      {"/large?bytes=100001&chunked=1", HttpOutcome::kTooLarge},  // counted as it arrives
      {"/endless", HttpOutcome::kTooLarge},                       // chunked, without end
      {"/huge-length", HttpOutcome::kTooLarge},                   // 8 GiB announced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing_support::PeakMemory peak;
    HttpRequest request;
    request.url = gateway.Url(c.path);
    request.timeout = milliseconds(20000);
    request.max_body_bytes = kBound;
    const HttpResponse response = PerformHttpRequest(request);
    EXPECT_EQ(response.outcome, c.outcome) << response.error;
    EXPECT_EQ(response.status, 200);
    if (c.outcome == HttpOutcome::kAnswered) {
      EXPECT_EQ(response.body.size(), kBound);
    } else {
      EXPECT_TRUE(response.body.empty());
      EXPECT_NE(response.error.find("larger than 100000 bytes"), std::string::npos)
          << response.error;
    }
    EXPECT_LT(peak.GrowthMiB(), 64.0);
  }
}

TEST_F(HttpClientTest, TimeOutCancelAndClosedConnectionGiveNoAnswer) {
  TrustTestRoot();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  HttpRequest request;
  request.url = gateway.Url("/delay?ms=8000");
  request.timeout = milliseconds(700);
  auto began = std::chrono::steady_clock::now();
  HttpResponse timed_out = PerformHttpRequest(request);
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(timed_out.outcome, HttpOutcome::kNoAnswer);
  EXPECT_TRUE(timed_out.timed_out);
  EXPECT_GE(took, milliseconds(650));
  EXPECT_LT(took, milliseconds(5000));

  request.timeout = milliseconds(20000);
  std::atomic<int> polls{0};
  began = std::chrono::steady_clock::now();
  request.cancelled = [&] {
    ++polls;
    return std::chrono::steady_clock::now() - began > milliseconds(300);
  };
  HttpResponse cancelled = PerformHttpRequest(request);
  took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(cancelled.outcome, HttpOutcome::kCancelled);
  EXPECT_FALSE(cancelled.timed_out);
  EXPECT_LT(took, milliseconds(5000));
  EXPECT_GT(polls.load(), 0);

  HttpResponse closed = Get(gateway, "/close");
  EXPECT_EQ(closed.outcome, HttpOutcome::kNoAnswer);
  EXPECT_FALSE(closed.timed_out);
  EXPECT_EQ(closed.tls_failure, TlsFailure::kNone);
  EXPECT_TRUE(closed.body.empty());
}

TEST_F(HttpClientTest, MalformedRequestsAreNotStarted) {
  for (const char* url : {"ftp://127.0.0.1/x", "", "https://"}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    HttpResponse response = PerformHttpRequest(request);
    EXPECT_EQ(response.outcome, HttpOutcome::kNotStarted);
    EXPECT_FALSE(response.error.empty());
  }
}

// Each certificate fault of the server ends without an answer, with its class.
TEST_F(HttpClientTest, TlsFailuresAreClassified) {
  struct Case {
    const char* tls;
    bool trusted;  // the test root is in "ROOT"
    TlsFailure expected;
  } cases[] = {
      {"good", true, TlsFailure::kNone},
      {"good", false, TlsFailure::kIssuer},  // the root alone is the anchor, nothing built in
      {"expired", true, TlsFailure::kDate},
      {"wrong-name", true, TlsFailure::kName},
      {"unknown-ca", true, TlsFailure::kIssuer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tls) + (c.trusted ? " trusted" : " untrusted"));
    testing_support::ScopedUserState state;
    if (c.trusted) TrustTestRoot();
    GatewayOptions options;
    options.tls = c.tls;
    TestGateway gateway(options);
    ASSERT_GT(gateway.port(), 0);
    HttpResponse response = Get(gateway, "/echo");
    EXPECT_EQ(response.tls_failure, c.expected) << response.error;
    EXPECT_EQ(response.outcome, c.expected == TlsFailure::kNone ? HttpOutcome::kAnswered
                                                                : HttpOutcome::kNoAnswer)
        << response.error;
    EXPECT_TRUE(c.expected == TlsFailure::kNone || gateway.Requests().empty())
        << "a refused server never gets the request";
  }
}

// A failure the user accepted passes for its class and the certificate it was seen with only;
// the certificate reported is the one the server presented.
TEST_F(HttpClientTest, AnAcceptedFailurePassesForItsCertificateOnly) {
  enum class Accept { kRefused, kOtherCertificate };
  struct Case {
    const char* tls;
    TlsFailure refused;    // the first answer's class
    TlsFailure accepted;   // the class accepted for the retry
    Accept certificate;    // accepted for the certificate refused, or for another one
    TlsFailure expected;   // the retry's class (kNone: answered)
  } cases[] = {
      {"expired", TlsFailure::kDate, TlsFailure::kDate, Accept::kRefused, TlsFailure::kNone},
      {"wrong-name", TlsFailure::kName, TlsFailure::kName, Accept::kRefused, TlsFailure::kNone},
      {"unknown-ca", TlsFailure::kIssuer, TlsFailure::kIssuer, Accept::kRefused,
       TlsFailure::kNone},
      // Another class than the one seen: nothing is waved through.
      {"expired", TlsFailure::kDate, TlsFailure::kName, Accept::kRefused, TlsFailure::kDate},
      {"wrong-name", TlsFailure::kName, TlsFailure::kIssuer, Accept::kRefused, TlsFailure::kName},
      // The right class for another certificate: refused as before.
      {"expired", TlsFailure::kDate, TlsFailure::kDate, Accept::kOtherCertificate,
       TlsFailure::kDate},
      {"wrong-name", TlsFailure::kName, TlsFailure::kName, Accept::kOtherCertificate,
       TlsFailure::kName},
  };
  TrustTestRoot();
  const std::vector<BYTE> other =
      testing_support::ReadFileBytes(crypt_testing::TestPki() / "tls.cert.der");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tls);
    GatewayOptions options;
    options.tls = c.tls;
    TestGateway gateway(options);
    ASSERT_GT(gateway.port(), 0);
    HttpResponse refused = Get(gateway, "/echo");
    ASSERT_EQ(refused.tls_failure, c.refused) << refused.error;
    ASSERT_FALSE(refused.server_certificate.empty());
    if (std::string(c.tls) != "unknown-ca") {
      const std::vector<BYTE> served = testing_support::ReadFileBytes(
          crypt_testing::TestPki() /
          (std::string(c.tls == std::string("expired") ? "tls-expired" : "tls-wrong-name") +
           ".cert.der"));
      EXPECT_TRUE(std::vector<BYTE>(refused.server_certificate.begin(),
                                    refused.server_certificate.end()) == served);
    }
    HttpRequest retry;
    retry.url = gateway.Url("/echo");
    retry.timeout = milliseconds(20000);
    retry.accepted_failure = c.accepted;
    if (c.certificate == Accept::kRefused) {
      retry.accepted_certificate = refused.server_certificate;
    } else {
      retry.accepted_certificate.assign(other.begin(), other.end());
    }
    HttpResponse again = PerformHttpRequest(retry);
    EXPECT_EQ(again.tls_failure, c.expected) << again.error;
    EXPECT_EQ(again.outcome, c.expected == TlsFailure::kNone ? HttpOutcome::kAnswered
                                                             : HttpOutcome::kNoAnswer);
    EXPECT_EQ(gateway.Requests().size(), c.expected == TlsFailure::kNone ? 1u : 0u);
  }
}

// The time-out bounds the name lookup too: a resolver slower than it ends the request at the
// time-out, not when it answers; one that answers in time leads to the server (whose
// certificate is for 127.0.0.1, not for the name).
TEST_F(HttpClientTest, TheTimeOutBoundsTheNameLookup) {
  TrustTestRoot();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  struct Case {
    milliseconds lookup;  // how long the resolver takes
    bool answered_in_time;
    const char* why;
  } cases[] = {
      {milliseconds(0), true, "the name answers at once: the server is reached"},
      {milliseconds(3000), false, "the resolver answers after 3 s: the 1.5 s time-out ends it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(testing_support::SlowLookups(c.lookup)) << "needs the slow-lookup shim";
    HttpRequest request;
    request.url = std::string("https://") + testing_support::kSlowLookupHost + ":" +
                  std::to_string(gateway.port()) + "/echo";
    request.timeout = milliseconds(1500);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = PerformHttpRequest(request);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.outcome, HttpOutcome::kNoAnswer);
    EXPECT_LT(took, milliseconds(3000));
    if (c.answered_in_time) {
      EXPECT_EQ(response.tls_failure, TlsFailure::kName) << response.error;
    } else {
      EXPECT_TRUE(response.timed_out) << response.error;
    }
  }
  // The lookup left behind ends while the process lives on; the client still works.
  std::this_thread::sleep_for(milliseconds(2000));
  testing_support::SlowLookups(milliseconds(0));
  EXPECT_EQ(Get(gateway, "/echo").outcome, HttpOutcome::kAnswered);
}

}  // namespace
}  // namespace platform::net
