// Runs nodrim-regsvr as a child process (argument vector, no shell) and collects its output.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace com_test {

// RunRegsvr: nodrim-regsvr with `args`, inheriting the environment and the current folder.
testing_support::ProcessResult RunRegsvr(const std::vector<std::string>& args);

// Paths of the built test server module, tool and platform library.
std::string TestServerPath();
std::string RegsvrPath();
std::string PlatformLibraryPath();

}  // namespace com_test
