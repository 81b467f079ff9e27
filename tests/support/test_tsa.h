// The test time-stamping authority: a folder for `openssl ts -reply` made by
// tests/fixtures/make-test-tsa (its tsa.cnf, serial file and, without a signer of the caller's,
// its own TSA certificates).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace testing_support {

// The policy the test TSA stamps with by default (its tsa.cnf's default_policy).
inline constexpr const char* kTestTsaPolicy = "1.2.3.4.1";

// MakeTestTsa: makes the TSA in `folder` (created); `signer` is empty, or the certificate, key
// and optionally chain PEM files it signs with. The script's run: ok() when the folder is ready.
ProcessResult MakeTestTsa(const std::filesystem::path& folder,
                          const std::vector<std::string>& signer = {});

}  // namespace testing_support
