// SmtpRecorder: the recording mail server (smtp_recorder.py on aiosmtpd) run as a child process
// for one test, on an ephemeral port of 127.0.0.1, with its own record folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace mail_testing {

class SmtpRecorder {
 public:
  // Starts the server and waits until it listens; port() is 0 when it did not start.
  SmtpRecorder();
  // Stops the server and removes its folder.
  ~SmtpRecorder();
  SmtpRecorder(const SmtpRecorder&) = delete;
  SmtpRecorder& operator=(const SmtpRecorder&) = delete;

  int port() const { return port_; }
  // WaitForMail: true once message `n` (1-based) has been recorded, waiting a few seconds.
  bool WaitForMail(int n) const;
  // HasMail: whether message `n` has been recorded, without waiting.
  bool HasMail(int n) const;
  // Part: a record file of message `n`: "eml", "envelope", "headers" or "body".
  std::string Part(int n, const std::string& part) const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<testing_support::BackgroundProcess> server_;
  int port_ = 0;
};

}  // namespace mail_testing
