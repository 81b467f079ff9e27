// The test TSA's child process: started with its options, found by its port file, ended with
// the test.
#include "crypto/timestamp/testing/tsa_responder_process.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/crypt/testing/test_pki.h"
#include "tests/support/read_file.h"

namespace tsa_testing {

namespace fs = std::filesystem;

// secure_ comes from the TLS mode alone: any value but "none" makes Url use https and adds the
// test PKI to the arguments.
TsaResponderProcess::TsaResponderProcess(const fs::path& folder, const ResponderOptions& options)
    : record_(folder / "record"), secure_(options.tls != "none") {
  // There is one port file per fault and TLS mode, e.g. port-none-good for fault "none" with tls
  // "good", so responders with different options in one folder each find their own.
  const fs::path port_file = folder / ("port-" + options.fault + "-" + options.tls);
  // Removed first, so a file left by an earlier responder is not read as this one's port.
  fs::remove(port_file);
  std::vector<std::string> argv = {"python3", NODRIM_TSA_RESPONDER,
                                   "--config", (folder / "tsa/tsa.cnf").string(),
                                   "--record", record_.string(),
                                   "--port-file", port_file.string(),
                                   "--fault", options.fault,
                                   "--tls", options.tls,
                                   "--idle-timeout", "120"};
  if (secure_) {
    argv.insert(argv.end(), {"--pki", crypt_testing::TestPki().string()});
  }
  if (!options.client_ca.empty()) {
    argv.insert(argv.end(), {"--client-ca", options.client_ca.string()});
  }
  if (options.frozen_clock) argv.insert(argv.end(), {"--frozen-clock", NODRIM_TSA_FROZEN_CLOCK});
  process_.emplace(argv);
  // Polls every 20 ms for at most 30 s; on timeout the constructor returns with port_ still 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(port_file)) {
      std::istringstream(testing_support::ReadFileText(port_file)) >> port_;
      return;
    }
    // port_ stays 0 here too, which is how callers learn through port() that the start failed.
    if (!process_->Running()) return;  // it ended without listening
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string TsaResponderProcess::Url() const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         "/tsa";
}

}  // namespace tsa_testing
