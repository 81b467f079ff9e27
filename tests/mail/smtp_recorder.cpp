// The recording mail server as a child process: started with the system's Python (where the
// aiosmtpd package is installed), found by its port file, stopped with SIGTERM.
#include "tests/mail/smtp_recorder.h"

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace mail_testing {

SmtpRecorder::SmtpRecorder() : folder_(testing_support::MakeTempDir("nodrim-smtp-")) {
  const std::string script =
      (testing_support::SourceDir() / "tests/mail/smtp_recorder.py").string();
  std::vector<std::string> argv = {NODRIM_MAIL_PYTHON, script, folder_.string()};
  server_ = std::make_unique<testing_support::BackgroundProcess>(argv);
  const std::filesystem::path port_file = folder_ / "port";
  for (int i = 0; i < 300 && server_->pid() > 0; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(port_file, ec)) {
      port_ = std::atoi(testing_support::ReadFileText(port_file).c_str());
      return;
    }
    if (!server_->Running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SmtpRecorder::~SmtpRecorder() {
  server_.reset();  // stopped before its folder goes
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

bool SmtpRecorder::HasMail(int n) const {
  std::error_code ec;
  return std::filesystem::exists(folder_ / ("mail-" + std::to_string(n) + ".done"), ec);
}

bool SmtpRecorder::WaitForMail(int n) const {
  for (int i = 0; i < 100; ++i) {
    if (HasMail(n)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string SmtpRecorder::Part(int n, const std::string& part) const {
  return testing_support::ReadFileText(folder_ / ("mail-" + std::to_string(n) + "." + part));
}

}  // namespace mail_testing
