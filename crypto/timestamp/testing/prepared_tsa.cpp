// PrepareTestTsa on the shared maker of the test TSA and the user's TSA options.
#include "crypto/timestamp/testing/prepared_tsa.h"

#include <gtest/gtest.h>

#include "crypto/timestamp/testing/tsa_user_option.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/test_tsa.h"

namespace tsa_testing {

void PrepareTestTsa(const std::filesystem::path& folder, const std::vector<std::string>& signer) {
  const testing_support::ProcessResult made = testing_support::MakeTestTsa(folder / "tsa", signer);
  ASSERT_TRUE(made.ok()) << made.err;
  SetTsaUserOption(u"TsaPolicy", testing_support::kTestTsaPolicy);
}

std::vector<std::string> TestPkiTsaSigner() {
  const std::filesystem::path pki = crypt_testing::TestPki();
  return {(pki / "tsa.cert.pem").string(), (pki / "tsa.key.pem").string(),
          (pki / "ca-chain.pem").string()};
}

}  // namespace tsa_testing
