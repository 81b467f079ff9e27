// Helpers of the create side's signing and encryption tests: an engine in a fresh user state
// with test PKI certificates (and their keys) in "MY", running operations with BSTRs, and the
// openssl tool as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "tests/support/scoped_user_state.h"

namespace create_sign_test {

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // AddToMy: the test PKI's certificate `name` with its key linked, added to "MY"; the store's
  // copy. With `passphrase` the key is stored encrypted under it.
  CertContextRef AddToMy(const std::string& name,
                         const std::optional<std::string>& passphrase = std::nullopt);
  // AddToAddressBook: the certificate `name` added to "AddressBook".
  CertContextRef AddToAddressBook(const std::string& name);
  // Run: RunCreateOperation with a text input; *out the result (or, with vdToFile, the paths).
  LONG Run(DWORD flags, const std::u16string& input, std::u16string* out, LONG add_certs = 1,
           DWORD can_change = 0);
  // Pki: a file of the test PKI.
  static std::filesystem::path Pki(const std::string& file);
  // Openssl: runs the openssl tool with `args` (no shell), its standard error in the test's log;
  // its standard output, *status its exit status (-1 when it did not exit by itself).
  static std::string Openssl(const std::vector<std::string>& args, int* status = nullptr);

  std::unique_ptr<testing_support::ScopedUserState> state_;
  std::unique_ptr<CCryptoContext> engine_;
  std::filesystem::path dir_;
};

// Unbase64: the bytes of the module's Base64 text (armour accepted).
std::string Unbase64(const std::u16string& text);
// Sha: the hex digest (openssl dgst name) of a file.
std::string Sha(const std::string& name, const std::filesystem::path& file);

}  // namespace create_sign_test
