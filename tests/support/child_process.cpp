// Child processes of the tests on posix_spawn: pipes for the three standard streams, one poll
// loop that feeds the input and drains both outputs, a process group killed at the time limit.
#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

extern char** environ;

namespace testing_support {
namespace {

// Pipe: both ends closed when it dies.
struct Pipe {
  // Index 0 is the read end and 1 the write end; -1 marks a closed end, so Close and the
  // destructor may run more than once.
  int fd[2] = {-1, -1};
  // O_CLOEXEC keeps these ends out of the child, which gets only the copies the spawn's dup2
  // actions place on 0, 1 and 2.
  bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void Close(int end) {
    if (fd[end] >= 0) ::close(fd[end]);
    fd[end] = -1;
  }
  ~Pipe() {
    Close(0);
    Close(1);
  }
};

// The inherited environment with `additions` put over it, as an envp block.
class Environment {
 public:
  // A map merge: an addition with an inherited name replaces it, so PATH=/x over PATH=/usr/bin
  // gives one PATH=/x; inherited entries without '=' are dropped.
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : additions) merged[name] = value;
    for (const auto& [name, value] : merged) entries_.push_back(name + "=" + value);
    // Pointers are taken only once entries_ is complete, since a later push_back could move the
    // strings.
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// The pointers point into `argv`, which must outlive them; the trailing null is what posix_spawnp
// needs.
std::vector<char*> ArgvPointers(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return pointers;
}

// SigpipeBlocked: SIGPIPE blocked in this thread while the input is written (a child may leave
// its input unread), and a SIGPIPE raised meanwhile swallowed.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // previous_ gets the mask in force before, restored by the destructor and given to the child.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so the destructor swallows only a SIGPIPE raised while blocked, not one already
    // pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlocked() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec now = {0, 0};
      // A zero time-out takes the pending SIGPIPE off without waiting, so unblocking it cannot end
      // the process.
      sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  // The mask the child starts with: the caller's, not this one.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
  bool was_pending_ = false;
};

// A status that is neither an exit nor a signal leaves exit_code -1 and signal 0.
void Record(int status, ProcessResult* result) {
  if (WIFEXITED(status)) {
    result->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
  }
}

// Retries only on EINTR; any other failure returns -1 and the caller records nothing.
pid_t WaitFor(pid_t pid, int* status) {
  pid_t r;
  while ((r = ::waitpid(pid, status, 0)) < 0 && errno == EINTR) {
  }
  return r;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  std::vector<std::string> args(argv);
  std::vector<char*> arg_pointers = ArgvPointers(args);
  Environment environment(options.environment);

  Pipe in, out, err;
  // Each Pipe closes its own ends on return, so a partial failure leaves nothing open; exit_code
  // stays -1.
  if (!in.Open() || !out.Open() || !err.Open()) return result;
  SigpipeBlocked sigpipe;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so the time limit reaches what it started too.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &sigpipe.previous());
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // SIGPIPE goes back to its default action in the child, whatever the parent does with it.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, arg_pointers[0], &actions, &attributes,
                                     arg_pointers.data(), environment.envp());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; while it held a write end, the output pipes would never
  // reach end of file.
  in.Close(0);
  out.Close(1);
  err.Close(1);
  if (spawned != 0) {
    // posix_spawnp returns the error number itself; ENOENT becomes 127, a missing program.
    if (spawned == ENOENT) result.exit_code = 127;
    result.err = std::string("cannot start ") + argv[0] + ": " + ::strerror(spawned);
    return result;
  }
  // Without input the write end is closed and becomes -1, which poll ignores.
  if (!options.input) in.Close(1);
  // Written only as far as the pipe takes it, so a child busy writing its output never waits
  // on us while we wait on it.
  if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

  const std::string input = options.input.value_or("");
  size_t written = 0;
  // An empty input closes the pipe at once, giving the child end of file.
  if (in.fd[1] >= 0 && input.empty()) in.Close(1);
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  // Only the two outputs keep the loop going; the input pipe alone never does.
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The whole group is killed once (negative pid), then draining goes on until the pipes close.
    if (left.count() <= 0 && !result.timed_out) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
    }
    // Before the limit the wait is capped at 60 s, so 90 s left gives 60000 ms and a recheck;
    // after the kill it is 1 s rounds.
    const int wait_ms =
        result.timed_out ? 1000 : static_cast<int>(std::min<long long>(left.count(), 60000));
    const int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && result.timed_out) break;  // a descendant outside the group holds a pipe
    std::string* sinks[2] = {&result.out, &result.err};
    Pipe* sources[2] = {&out, &err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        sources[i]->Close(0);
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      // The pipe is non-blocking, so a partial write just advances `written`; EAGAIN waits for the
      // next POLLOUT.
      const ssize_t n = ::write(in.fd[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closed when everything is written or on a hard error such as EPIPE, whose signal
      // SigpipeBlocked holds back.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) in.Close(1);
    }
  }
  // Closes the input if the loop left early, so a child still reading sees end of file before the
  // wait.
  in.Close(1);
  int status = 0;
  if (WaitFor(pid, &status) == pid) Record(status, &result);
  // A killed child keeps its recorded signal, but exit_code is forced to -1 so ok() is false.
  if (result.timed_out) result.exit_code = -1;
  return result;
}

ProcessResult RunShell(const std::string& line, const std::vector<std::string>& arguments,
                       const ProcessOptions& options) {
  // "sh" becomes $0, so `arguments` start at $1.
  std::vector<std::string> argv = {"/bin/sh", "-c", line, "sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, options);
}

std::string TrimmedNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return;
  std::vector<std::string> args(argv);
  std::vector<char*> arg_pointers = ArgvPointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both kStdoutDiscarded and kDiscarded send fd 1 to /dev/null; only kDiscarded also sends fd 2.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output != ChildOutput::kInherited) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (output == ChildOutput::kDiscarded) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // No attributes: the child stays in the test's process group and inherits its mask; on failure
  // pid_ stays -1.
  if (::posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), environ) ==
      0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() { Stop(SIGTERM); }

// pid_ is reset whatever the wait gives, so a second Stop returns -1 without signalling.
int BackgroundProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  const pid_t waited = WaitFor(pid_, &status);
  pid_ = -1;
  return waited > 0 ? status : -1;
}

bool BackgroundProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG reaps an ended child without blocking; pid_ then becomes -1 and the destructor sends
  // nothing.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

}  // namespace testing_support
