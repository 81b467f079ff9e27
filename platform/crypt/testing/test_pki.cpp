// The test PKI of the certificate layer's tests and an owner-only file.
#include "platform/crypt/testing/test_pki.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace crypt_testing {
namespace {

struct PkiFolder {
  std::filesystem::path path;
  PkiFolder() {
    path = testing_support::MakeTempDir("nodrim-pki-") / "pki";
    testing_support::ProcessOptions options;
    options.time_limit = std::chrono::minutes(10);  // the test PKI of a run by hand takes long
    const testing_support::ProcessResult made = testing_support::RunProcess(
        {"bash", (testing_support::SourceDir() / "tests/fixtures/make-test-pki").string(),
         path.string()},
        options);
    std::cerr << made.err;  // the tool's complaints belong in the test's log
    if (!made.ok()) std::abort();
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

bool WriteOwnerOnlyFile(const std::filesystem::path& path, const std::string& bytes) {
  if (!testing_support::WriteFileBytes(path, bytes)) return false;
  std::error_code ec;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  return !ec;
}

}  // namespace crypt_testing
