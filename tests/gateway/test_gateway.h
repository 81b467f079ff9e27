// TestGateway: the test gateway (tarvelo_gateway.py) run as a child process for one test, with
// the process's test PKI, its own record folder and an ephemeral port on 127.0.0.1.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace gateway_testing {

struct GatewayOptions {
  std::string tls = "good";    // good, expired, wrong-name, unknown-ca
  std::string fault = "none";  // the gateway path: none, 404, 500, delay, close
  std::string answer_signer = "sign";  // PKI name of the certificate that signs the answers
  double delay_seconds = 10;   // of the delay fault
  std::vector<std::string> extra_args = {};  // more options of the script
};

// A request as the gateway recorded it: its key: value lines ("header" and others repeat).
using RecordedRequest = std::multimap<std::string, std::string>;

class TestGateway {
 public:
  // Starts the gateway and waits until it listens; port() is 0 when it did not start.
  explicit TestGateway(const GatewayOptions& options = {});
  // Stops the gateway and removes its record folder.
  ~TestGateway();
  TestGateway(const TestGateway&) = delete;
  TestGateway& operator=(const TestGateway&) = delete;

  int port() const { return port_; }
  // HostPort: "127.0.0.1:<port>", the form of a gateway host setting.
  std::string HostPort() const;
  // Url: "https://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path) const;
  const std::filesystem::path& record_dir() const { return record_; }

  // Requests: every request recorded so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  // SetAnswer: the answer settings of the next requests, a JSON object of the gateway's answer
  // settings (e.g. {"answer": "tampered"}); each request reads them. Empty: the defaults.
  void SetAnswer(std::string_view json) const;
  // CertificatePem: the PEM file of the certificate that signs the answers.
  std::filesystem::path AnswerCertificate() const { return answer_cert_; }

  // RequestText: the request document of request `number` (1-based) as the gateway decoded
  // and unpacked it from the form body.
  std::string RequestText(int number) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path record_;
  std::filesystem::path control_;
  std::filesystem::path answer_cert_;
  std::unique_ptr<testing_support::BackgroundProcess> server_;
  int port_ = 0;
};

// FirstValue: the first value of `key` in `request`, empty when none.
std::string FirstValue(const RecordedRequest& request, const std::string& key);

}  // namespace gateway_testing
