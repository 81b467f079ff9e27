// Helpers of the portal's module-loading tests.
#include "portal/testing/portal_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo::testing {

std::filesystem::path BuiltModule(const std::string& file_name) {
  return testing_support::BinaryDir() / "lib" / file_name;
}

bool RegisterModule(const std::filesystem::path& module, bool registering) {
  // The tool is taken from the build's bin folder; its standard error is printed whether the run
  // succeeds or not.
  const testing_support::ProcessResult run = testing_support::RunProcess(
      {(testing_support::BinaryDir() / "bin" / "nodrim-regsvr").string(),
       registering ? "register" : "unregister", module.string()});
  std::cerr << run.err;  // the tool's complaints belong in the test's log
  return run.ok();
}

LoopbackListener::LoopbackListener() {
  // Non-blocking, so accept in Connected returns at once when no client is waiting.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back into address.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    // After any failure fd_ is -1 and port_ stays 0, so Connected always answers false.
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackListener::Connected() {
  if (fd_ < 0) return false;
  // Each call takes at most one pending connection and closes it, so after a single client the
  // next call returns false.
  int client = ::accept(fd_, nullptr, nullptr);
  if (client < 0) return false;
  ::close(client);
  return true;
}

}  // namespace tarvelo::testing
