// The recording mail server as a child process: started with the system's Python (where the
// aiosmtpd package is installed), found by its port file, stopped with SIGTERM.
#include "tests/mail/smtp_recorder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/scoped_user_state.h"

namespace mail_testing {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SmtpRecorder::SmtpRecorder() : folder_(testing_support::MakeTempDir("nodrim-smtp-")) {
  const std::string script =
      (testing_support::SourceDir() / "tests/mail/smtp_recorder.py").string();
  std::vector<std::string> argv = {NODRIM_MAIL_PYTHON, script, folder_.string()};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    execv(args[0], args.data());
    _exit(127);
  }
  const std::filesystem::path port_file = folder_ / "port";
  for (int i = 0; i < 300 && pid_ > 0; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(port_file, ec)) {
      port_ = std::atoi(ReadText(port_file).c_str());
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SmtpRecorder::~SmtpRecorder() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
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
  return ReadText(folder_ / ("mail-" + std::to_string(n) + "." + part));
}

}  // namespace mail_testing
