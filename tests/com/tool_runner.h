// Runs nodrim-regsvr as a child process (argument vector, no shell) and collects its output.
#pragma once

#include <string>
#include <vector>

namespace com_test {

struct ToolResult {
  int exit_code = -1;  // the child's exit status, -1 when it did not exit normally
  std::string out;     // what it wrote to standard output
  std::string err;     // what it wrote to standard error
};

// RunRegsvr: nodrim-regsvr with `args`, inheriting the environment and the current folder.
ToolResult RunRegsvr(const std::vector<std::string>& args);

// Paths of the built test server module, tool and platform library.
std::string TestServerPath();
std::string RegsvrPath();
std::string PlatformLibraryPath();

}  // namespace com_test
