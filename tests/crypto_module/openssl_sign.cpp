// OpensslSign.
#include "tests/crypto_module/openssl_sign.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypt/testing/test_pki.h"
#include "tests/support/child_process.h"

namespace crypto_module_testing {

std::filesystem::path OpensslSign(const std::vector<std::string>& signers,
                                  const std::filesystem::path& data,
                                  const std::filesystem::path& out,
                                  const std::vector<std::string>& extra) {
  const std::filesystem::path pki = crypt_testing::TestPki();
  std::vector<std::string> argv = {"openssl", "cms", "-sign", "-binary", "-in", data.string(),
                                   "-out", out.string()};
  // Each signer adds a -signer and -inkey pair, named <name>.cert.pem and <name>.key.pem under the
  // test PKI, so several names give one message signed by each of them.
  for (const std::string& signer : signers) {
    argv.insert(argv.end(), {"-signer", (pki / (signer + ".cert.pem")).string(), "-inkey",
                             (pki / (signer + ".key.pem")).string()});
  }
  // DER is added only when extra holds no -outform, and extra goes after it, so a caller's options
  // come last on the command line.
  if (std::find(extra.begin(), extra.end(), "-outform") == extra.end())
    argv.insert(argv.end(), {"-outform", "DER"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  const testing_support::ProcessResult signing = testing_support::RunProcess(argv);
  // A failed run is a non-fatal failure carrying openssl's stderr; out is still returned and the
  // calling test goes on.
  EXPECT_TRUE(signing.ok()) << signing.err;
  return out;
}

}  // namespace crypto_module_testing
