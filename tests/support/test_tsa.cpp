// The test TSA's folder, made by the committed script through the one child-process runner.
#include "tests/support/test_tsa.h"

namespace testing_support {

ProcessResult MakeTestTsa(const std::filesystem::path& folder,
                          const std::vector<std::string>& signer) {
  std::vector<std::string> argv = {NODRIM_SOURCE_DIR "/tests/fixtures/make-test-tsa",
                                   folder.string()};
  argv.insert(argv.end(), signer.begin(), signer.end());
  return RunProcess(argv);
}

}  // namespace testing_support
