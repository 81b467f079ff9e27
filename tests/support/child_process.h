// Child processes of the tests: an outside tool run to its end (the oracle of a test, a tool
// under test) with its output captured, and a server left running beside the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessOptions {
  // Variables set for the child on top of the inherited environment (an existing one is
  // replaced).
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's standard input; without it the child reads /dev/null.
  std::optional<std::string> input;
  // The child and everything it started are killed when it runs longer.
  std::chrono::milliseconds time_limit = std::chrono::minutes(2);
};

struct ProcessResult {
  int exit_code = -1;      // the exit status; -1 when it did not exit by itself (or never ran)
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // killed at the time limit
  std::string out;         // its standard output
  std::string err;         // its standard error
  bool ok() const { return exit_code == 0; }
};

// RunProcess: runs argv[0] (looked up in PATH when it has no slash) with argv as its arguments,
// no shell; waits for its end. A child that cannot be started yields exit code -1 (127 when the
// program is missing).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// RunShell: runs /bin/sh -c `line` with `arguments` as $1, $2 ... Only for a test that needs a
// shell's pipes or redirections; outside text goes in `arguments`, never into `line`.
ProcessResult RunShell(const std::string& line, const std::vector<std::string>& arguments = {},
                       const ProcessOptions& options = {});

// TrimmedNewlines: `text` without its trailing line ends (a tool's one-line answer).
std::string TrimmedNewlines(std::string text);

// Where a background child's output goes.
enum class ChildOutput {
  kInherited,        // the test's standard output and error
  kStdoutDiscarded,  // standard output to /dev/null, standard error the test's
  kDiscarded,        // both to /dev/null
};

// BackgroundProcess: a child (a test server, a tool to be killed mid-way) that runs beside the
// test; it reads /dev/null. When the object dies a child still running gets SIGTERM and is
// waited for.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             ChildOutput output = ChildOutput::kInherited);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Running: false once it has ended (or when it never started).
  bool Running();
  // Stop: sends `signal` and waits for the end; returns the wait status, -1 when it was not
  // running.
  int Stop(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
