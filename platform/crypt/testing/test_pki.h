// Test helpers for the certificate layer: the project's test PKI made once per test run and a
// file only its owner may read.
#pragma once

#include <filesystem>
#include <string>

namespace crypt_testing {

// TestPki: the folder of a test PKI made by tests/fixtures/make-test-pki: the test run's (CTest's
// fixture test_pki names it in NODRIM_TEST_PKI), or, for a program run by hand, one of this
// process (made on first use, removed at exit). Read only: tests copy what they change.
const std::filesystem::path& TestPki();

// WriteOwnerOnlyFile: replaces the file's contents (see testing_support::WriteFileBytes) and
// leaves it readable by its owner only (mode 0600), as key and passphrase files must be; false
// on failure.
bool WriteOwnerOnlyFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace crypt_testing
