// Copies of the test process: the test's own code run in a child, where another program would
// not do (writers that must overlap, be killed mid-way, or run under a limit of their own).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace testing_support {

// ForkedChild: forks; the child runs `body` and exits with its result at once (_exit: no
// handlers of the parent's run in it). When the object dies a child not yet waited for is
// killed with SIGKILL and waited for.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int()>& body);
  ~ForkedChild();
  ForkedChild(ForkedChild&& other) noexcept;
  ForkedChild& operator=(ForkedChild&&) = delete;
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // started: false when fork failed.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Kill: sends `signal` to the child while it has not been waited for.
  void Kill(int signal);
  // Wait: waits for the end; the wait status (kept for later calls), -1 when it never started.
  int Wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool waited_ = false;
};

// RunForked: the wait status of a child that ran `body` to its end (-1 when fork failed).
int RunForked(const std::function<int()>& body);

// ExitedWith: the wait status is a normal exit with `code`.
bool ExitedWith(int status, int code);

// LimitFileSize: in a child, files may grow to `bytes` at most; a write beyond fails with EFBIG
// (SIGXFSZ ignored), as on a full disk.
void LimitFileSize(std::uint64_t bytes);

}  // namespace testing_support
