// Test PKI, file and process helpers for the certificate layer's tests.
#include "platform/crypt/test_pki.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace crypt_testing {
namespace {

struct PkiFolder {
  std::filesystem::path path;
  PkiFolder() {
    path = testing_support::MakeTempDir("nodrim-pki-") / "pki";
    int status = 0;
    Run({"bash", (testing_support::SourceDir() / "tests/fixtures/make-test-pki").string(),
         path.string()},
        "", &status);
    if (status != 0) std::abort();
  }
  ~PkiFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
  }
};

}  // namespace

const std::filesystem::path& TestPki() {
  // The run's PKI when CTest made one (nothing in it is ever written); else one of this process.
  static const std::filesystem::path shared = [] {
    const char* folder = std::getenv("NODRIM_TEST_PKI");
    if (folder == nullptr || *folder == '\0') return std::filesystem::path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / "README.txt", ec)) {
      std::abort();  // the fixture test failed or was not run: no test may go on without it
    }
    return std::filesystem::path(folder);
  }();
  if (!shared.empty()) return shared;
  static PkiFolder folder;
  return folder.path;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
  return testing_support::ReadFileBytes(path);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string Run(const std::vector<std::string>& argv, const std::string& input, int* status) {
  testing_support::ProcessOptions options;
  options.input = input;
  options.time_limit = std::chrono::minutes(10);  // the test PKI of a run by hand takes long
  const testing_support::ProcessResult result = testing_support::RunProcess(argv, options);
  std::cerr << result.err;  // the tool's complaints belong in the test's log
  if (status != nullptr) *status = result.exit_code;
  return result.out;
}

}  // namespace crypt_testing
