// The test gateway as a child process: started with the test PKI, found by its port file,
// stopped with SIGTERM.
#include "tests/gateway/test_gateway.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/crypt/testing/test_pki.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace gateway_testing {

namespace {

// The number is padded to four digits, so number 12 with ".request" gives "request-0012.request".
// snprintf truncates anything past the 32-byte buffer.
std::string RecordName(int number, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof(name), "request-%04d%s", number, suffix);
  return name;
}

}  // namespace

// record_ and control_ are built from folder_, which works because folder_ is declared first and
// members are initialised in declaration order.
TestGateway::TestGateway(const GatewayOptions& options)
    : folder_(testing_support::MakeTempDir("nodrim-gateway-")),
      record_(folder_ / "record"),
      control_(folder_ / "answer.json"),
      answer_cert_(crypt_testing::TestPki() / (options.answer_signer + ".cert.pem")) {
  // The script writes its port here, and the file's appearance is the only readiness signal the
  // constructor waits for.
  const std::filesystem::path port_file = folder_ / "port";
  std::vector<std::string> argv = {
      "python3",
      (testing_support::SourceDir() / "tests/gateway/tarvelo_gateway.py").string(),
      "--pki", crypt_testing::TestPki().string(),
      "--record", record_.string(),
      "--port-file", port_file.string(),
      "--tls", options.tls,
      "--fault", options.fault,
      "--delay", std::to_string(options.delay_seconds),
      "--control", control_.string(),
      "--answer-signer", options.answer_signer,
      "--idle-timeout", "300"};
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  // The port comes through the file; the copy on standard output would only clutter the log.
  server_ = std::make_unique<testing_support::BackgroundProcess>(
      argv, testing_support::ChildOutput::kStdoutDiscarded);
  // It polls every 20 ms for up to 30 seconds. On timeout, or if the child exits first, port_
  // stays 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::exists(port_file, ec)) {
      // atoi gives 0 for text that is not a number, the same value as a gateway that never
      // started.
      port_ = std::atoi(testing_support::ReadFileText(port_file).c_str());
      return;
    }
    if (!server_->Running()) return;  // it ended before listening
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TestGateway::~TestGateway() {
  // Resetting server_ first stops the child before its folder is removed. remove_all errors are
  // swallowed through ec.
  server_.reset();  // stopped before its folder goes
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string TestGateway::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TestGateway::Url(std::string_view path) const {
  return "https://" + HostPort() + std::string(path);
}

std::vector<RecordedRequest> TestGateway::Requests() const {
  std::vector<RecordedRequest> requests;
  // Numbers are read from 1 upward, and the first missing file ends the scan. If request 3 is
  // absent, request 4 is never read.
  for (int number = 1;; ++number) {
    const std::filesystem::path record = record_ / RecordName(number, ".txt");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(record, ec)) break;
    std::istringstream lines(testing_support::ReadFileText(record));
    RecordedRequest request;
    for (std::string line; std::getline(lines, line);) {
      // A line splits at its first ": ". For example, "signature: verified" gives the key
      // "signature" and the value "verified". Lines without that separator are skipped, and
      // repeated keys are all kept.
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      request.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

void TestGateway::SetAnswer(std::string_view json) const {
  // Written beside and renamed over, so the gateway never reads half of it.
  const std::filesystem::path temp = control_.string() + ".tmp";
  // An empty argument is written as "{}", which leaves the gateway on its defaults.
  testing_support::WriteFileBytes(temp, json.empty() ? std::string_view("{}") : json);
  // This overload takes no error_code, so a failed rename throws
  // std::filesystem::filesystem_error.
  std::filesystem::rename(temp, control_);
}

std::string TestGateway::RequestText(int number) const {
  return testing_support::ReadFileText(record_ / RecordName(number, ".request"));
}

// A missing key yields an empty string, so comparing it with an expected value simply fails.
std::string FirstValue(const RecordedRequest& request, const std::string& key) {
  auto it = request.find(key);
  return it != request.end() ? it->second : std::string();
}

}  // namespace gateway_testing
