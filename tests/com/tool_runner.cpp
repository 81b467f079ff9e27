// Child-process runner for nodrim-regsvr.
#include "tests/com/tool_runner.h"

namespace com_test {

testing_support::ProcessResult RunRegsvr(const std::vector<std::string>& args) {
  // The tool's path is argv[0], followed by the arguments exactly as given.
  std::vector<std::string> argv = {RegsvrPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::RunProcess(argv);
}

// Paths come from build-time macros naming the built files.
std::string TestServerPath() { return NODRIM_TEST_SERVER; }
std::string RegsvrPath() { return NODRIM_REGSVR; }
std::string PlatformLibraryPath() { return NODRIM_PLATFORM_LIBRARY; }

}  // namespace com_test
