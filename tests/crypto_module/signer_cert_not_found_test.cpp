// A signer whose certificate neither the message nor any store holds, through the exported
// functions a caller uses: the answer is 4003 whatever PEM stores were set before, as the
// portal always sets one.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

constexpr LONG kVerifySignatureOnly = 0;  // vdVerifySignature: no chain check
constexpr LONG kSignerCertNotFound = 4003;
constexpr char kData[] = "Ahoj svete\n";

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class SignerCertNotFound : public crypto_module_testing::ModuleExportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", kData));
  }

  static fs::path Pki(const std::string& name) { return crypt_testing::TestPki() / name; }

  // SignedWithoutCerts: `openssl cms -sign -nocerts` of the data by the test PKI's "sign"
  // (attached with -nodetach), as one line of Base64 text.
  std::string SignedWithoutCerts(bool attached) {
    const fs::path out = work_ / (attached ? "attached.der" : "detached.der");
    std::vector<std::string> argv = {"openssl", "cms", "-sign", "-binary", "-nocerts", "-in",
                                     (work_ / "data.txt").string(), "-signer",
                                     Pki("sign.cert.pem").string(), "-inkey",
                                     Pki("sign.key.pem").string(), "-outform", "DER", "-out",
                                     out.string()};
    if (attached) argv.push_back("-nodetach");
    const testing_support::ProcessResult signing = testing_support::RunProcess(argv);
    EXPECT_TRUE(signing.ok()) << signing.err;
    const std::vector<uint8_t> der = testing_support::ReadFileBytes(out);
    std::string text(4 * ((der.size() + 2) / 3) + 1, '\0');
    text.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der.data(),
                                static_cast<int>(der.size())));
    return text;
  }
};

// In one process, one store setting after another: only the signer's own certificate in the
// PEM store lets the signature verify; every other history gives 4003, attached and detached.
TEST_F(SignerCertNotFound, FoundNowhereIs4003WhateverStoresWereSetBefore) {
  const std::string attached = SignedWithoutCerts(true);
  const std::string detached = SignedWithoutCerts(false);
  ASSERT_EQ(Fn<LONG(LONG)>("SetCfgVerifyW")(kVerifySignatureOnly), 0);
  const std::string other_pem = testing_support::ReadFileText(Pki("encrypt.cert.pem"));
  const std::string signer_pem = testing_support::ReadFileText(Pki("sign.cert.pem"));
  struct Row {
    const char* why;
    std::optional<std::string> store;  // what SetCertStorePemW gets first; none: not called
    LONG result;
  } rows[] = {
      {"a fresh process, no PEM store", std::nullopt, kSignerCertNotFound},
      {"a PEM store of another certificate", other_pem, kSignerCertNotFound},
      {"an empty PEM store after that", std::string(), kSignerCertNotFound},
      {"the signer's own certificate in the PEM store", signer_pem, 0},
      {"an empty PEM store again", std::string(), kSignerCertNotFound},
      {"another certificate again", other_pem, kSignerCertNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (row.store) {
      platform::Bstr pem(Wide(*row.store));
      ASSERT_EQ(Fn<LONG(BSTR)>("SetCertStorePemW")(pem.get()), 0);
    }
    platform::Bstr message(Wide(attached)), signature(Wide(detached)), data(Wide(kData));
    EXPECT_EQ(Fn<LONG(BSTR)>("VerifyW")(message.get()), row.result);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), row.result);
    EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("VerifyDetachedW")(signature.get(), data.get()), row.result);
    EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), row.result);
  }
}

}  // namespace
