// Forked children of the tests: fork, the body's result as the exit status, a kill and a wait.
#include "tests/support/forked_child.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testing_support {

ForkedChild::ForkedChild(const std::function<int()>& body) {
  pid_ = ::fork();
  // In the child fork returns 0, so only the child runs `body`, and _exit ends it with that result
  // as the exit code (only its low 8 bits survive in the wait status). The parent, and a failed
  // fork with pid_ -1, just return.
  if (pid_ == 0) ::_exit(body());
}

// The moved-from object is left with pid -1 and waited_ true, so its destructor neither kills nor
// waits for the child that now belongs to this object.
ForkedChild::ForkedChild(ForkedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      waited_(std::exchange(other.waited_, true)) {}

ForkedChild::~ForkedChild() {
  if (started() && !waited_) {
    Kill(SIGKILL);
    Wait();
  }
}

void ForkedChild::Kill(int signal) {
  if (started() && !waited_) ::kill(pid_, signal);
}

int ForkedChild::Wait() {
  if (!started() || waited_) return status_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  waited_ = true;
  // A failed wait records -1, which ExitedWith rejects. waited_ is set either way, so later calls
  // return the kept status and never kill or wait again.
  status_ = done == pid_ ? status : -1;
  return status_;
}

// Wait runs to the child's end before the temporary dies, so its destructor has nothing to kill.
int RunForked(const std::function<int()>& body) { return ForkedChild(body).Wait(); }

bool ExitedWith(int status, int code) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

void LimitFileSize(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limits are both `bytes`, so the child cannot raise the limit again without
  // privilege.
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace testing_support
