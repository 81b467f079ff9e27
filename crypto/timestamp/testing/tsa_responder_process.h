// TsaResponderProcess: the test TSA (tsa_responder.py) as a child process on 127.0.0.1 for one
// test: a fault mode, optionally HTTPS with a chosen server certificate and a required client
// certificate. The responder gets SIGTERM and is waited for when the object dies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/child_process.h"

namespace tsa_testing {

struct ResponderOptions {
  ResponderOptions(std::string fault = "none", std::string tls = "none",
                   std::filesystem::path client_ca = {}, bool frozen_clock = false)
      : fault(std::move(fault)),
        tls(std::move(tls)),
        client_ca(std::move(client_ca)),
        frozen_clock(frozen_clock) {}

  std::string fault;  // the responder's --fault
  std::string tls;    // none (plain HTTP), good, expired, wrong-name, unknown-ca,
                      // unknown-ca-wrong-name
  std::filesystem::path client_ca;  // when set: a client certificate under these CAs is required
  // Every token with the same genTime in whole seconds, as a TSA of a coarse clock gives tokens
  // obtained within one second.
  bool frozen_clock = false;
};

class TsaResponderProcess {
 public:
  // Starts the responder over the TSA made by make-test-tsa in `folder`/tsa and waits until it
  // listens; port() is 0 when it did not start. Records go to `folder`/record.
  TsaResponderProcess(const std::filesystem::path& folder, const ResponderOptions& options);
  TsaResponderProcess(const std::filesystem::path& folder, const std::string& fault)
      : TsaResponderProcess(folder, ResponderOptions{fault}) {}
  TsaResponderProcess(const TsaResponderProcess&) = delete;
  TsaResponderProcess& operator=(const TsaResponderProcess&) = delete;

  // Url: http(s)://127.0.0.1:<port>/tsa.
  std::string Url() const;
  int port() const { return port_; }
  // Record: a file of the record folder (request-N.der, client-N.der, server.cert.pem ...).
  std::filesystem::path Record(const std::string& name) const { return record_ / name; }

 private:
  std::filesystem::path record_;
  bool secure_ = false;
  std::optional<testing_support::BackgroundProcess> process_;
  int port_ = 0;
};

}  // namespace tsa_testing
