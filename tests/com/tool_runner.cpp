// Child-process runner for nodrim-regsvr.
#include "tests/com/tool_runner.h"

#include "tests/support/child_process.h"

namespace com_test {

ToolResult RunRegsvr(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RegsvrPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult child = testing_support::RunProcess(argv);
  ToolResult result;
  result.exit_code = child.exit_code;
  result.out = child.out;
  result.err = child.err;
  return result;
}

std::string TestServerPath() { return NODRIM_TEST_SERVER; }
std::string RegsvrPath() { return NODRIM_REGSVR; }
std::string PlatformLibraryPath() { return NODRIM_PLATFORM_LIBRARY; }

}  // namespace com_test
