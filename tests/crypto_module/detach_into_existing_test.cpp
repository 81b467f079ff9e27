// Detaching into an existing signature file in merge mode, through the exported function a
// caller uses: the file's signers must have signed the data taken out (by their messageDigest,
// or by their value when they have no signed attributes), which openssl then checks for every
// signer of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/crypto_module/openssl_sign.h"
#include "tests/crypto_module/module_exports_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

constexpr SHORT kDerAndMerge = 3;  // vdFileDer | vdAddIntoPkcs7
constexpr LONG kDataMismatch = 39;

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class DetachIntoExisting : public crypto_module_testing::ModuleExportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleExportsTest::SetUp());
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Ahoj svete\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "other.txt", "Jina data\n"));
  }

  // Sign: `openssl cms -sign` of the work file `data` by the test PKI's `signer` into the DER
  // file `out`, with `extra` options (-nodetach, -md, -noattr).
  fs::path Sign(const std::string& signer, const std::string& data, const std::string& out,
                const std::vector<std::string>& extra) {
    return crypto_module_testing::OpensslSign({signer}, work_ / data, work_ / out, extra);
  }

  // Base64: the DER file's Base64 text in one line, as a caller hands a signed message over.
  static std::string Base64(const fs::path& der) {
    const testing_support::ProcessResult text =
        testing_support::RunProcess({"openssl", "base64", "-A", "-in", der.string()});
    EXPECT_TRUE(text.ok()) << text.err;
    return testing_support::TrimmedNewlines(text.out);
  }

  // VerifiedSigners: how many signer certificates `openssl cms -verify` reports for the
  // detached signature `signature` over the work file `data`, offered the certificates of the
  // PEM file `certs` too when it is given; 0 when it does not verify.
  int VerifiedSigners(const fs::path& signature, const std::string& data,
                      const fs::path& certs = {}) {
    const fs::path signers = work_ / "signers.pem";
    fs::remove(signers);
    std::vector<std::string> argv = {
        "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature.string(),
        "-content", (work_ / data).string(), "-CAfile",
        (crypt_testing::TestPki() / "ca-chain.pem").string(), "-purpose", "any", "-signer",
        signers.string(), "-out", "/dev/null"};
    if (!certs.empty()) argv.insert(argv.end(), {"-certfile", certs.string()});
    const testing_support::ProcessResult verify = testing_support::RunProcess(argv);
    if (!verify.ok()) return 0;
    const std::string pem = testing_support::ReadFileText(signers);
    int count = 0;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
      ++count;
    }
    return count;
  }
};

// SignedMessageDataDetachToFile into a detached signature that is there already: merged only
// when its signers signed the same data, else 39 with the file as it was.
TEST_F(DetachIntoExisting, MergesOnlySignaturesOfTheSameData) {
  const std::string input =
      Base64(Sign("revoked", "data.txt", "attached.der", {"-nodetach", "-md", "sha256"}));
  const fs::path sign_cert = crypt_testing::TestPki() / "sign.cert.pem";
  struct Row {
    const char* why;
    const char* existing_data;  // what the existing signature signed
    std::vector<std::string> options;
    LONG result;
    bool cert_in_pem_store = false;  // the existing signer's certificate put with CertStorePem
  } rows[] = {
      {"a signature of other data", "other.txt", {}, kDataMismatch},
      {"of other data with another digest algorithm than the input's", "other.txt",
       {"-md", "sha384"}, kDataMismatch},
      {"of other data with SHA-1", "other.txt", {"-md", "sha1"}, kDataMismatch},
      {"a signature of the same data", "data.txt", {}, 0},
      {"of the same data with its own digest algorithm", "data.txt", {"-md", "sha512"}, 0},
      // Without signed attributes the value itself is checked over the data taken out.
      {"of the same data without signed attributes", "data.txt", {"-noattr"}, 0},
      {"of other data without signed attributes", "other.txt", {"-noattr"}, kDataMismatch},
      {"of other data without signed attributes, with SHA-512", "other.txt",
       {"-noattr", "-md", "sha512"}, kDataMismatch},
      {"of the same data without signed attributes, its signer named by key identifier",
       "data.txt", {"-noattr", "-keyid"}, 0},
      {"of other data without signed attributes, its signer named by key identifier",
       "other.txt", {"-noattr", "-keyid"}, kDataMismatch},
      {"of the same data without signed attributes, its certificate in no store", "data.txt",
       {"-noattr", "-nocerts"}, kDataMismatch},
      {"of the same data without signed attributes, its certificate in the PEM store",
       "data.txt", {"-noattr", "-nocerts"}, 0, true},
  };
  const std::string sign_pem = testing_support::ReadFileText(sign_cert);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::string name = "existing" + std::to_string(n++) + ".der";
    const fs::path existing = Sign("sign", row.existing_data, name, row.options);
    const std::vector<uint8_t> before = testing_support::ReadFileBytes(existing);
    ASSERT_EQ(VerifiedSigners(existing, row.existing_data, sign_cert), 1);

    platform::Bstr store(Wide(row.cert_in_pem_store ? sign_pem : std::string()));
    ASSERT_EQ(Fn<LONG(BSTR)>("SetCertStorePemW")(store.get()), 0);
    ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kDerAndMerge), 0);
    platform::Bstr text(Wide(input));
    platform::Bstr output(Wide(existing.string()));
    EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("SignedMessageDataDetachToFileW")(text.get(), output.get()),
              row.result);
    if (row.result == kDataMismatch) {
      EXPECT_EQ(Fn<LONG()>("GetLastErrorNumberW")(), kDataMismatch);
      EXPECT_TRUE(testing_support::ReadFileBytes(existing) == before) << "the file changed";
      // The file still verifies against what it signed.
      EXPECT_EQ(VerifiedSigners(existing, row.existing_data, sign_cert), 1);
    } else {
      // Both signers, the existing one and the input's, over the data.
      EXPECT_EQ(VerifiedSigners(existing, "data.txt", sign_cert), 2);
    }
  }
}

// The input's own signers must have signed the content taken out too: an attached message
// whose content was changed after signing adds no signer that verifies against nothing.
TEST_F(DetachIntoExisting, AnInputWhoseSignersDidNotSignItsContentIsRefused) {
  ASSERT_TRUE(testing_support::WriteFileBytes(work_ / "changed.txt", "Ahoj svetX\n"));
  const fs::path attached = Sign("revoked", "data.txt", "attached.der", {"-nodetach"});
  std::vector<uint8_t> der = testing_support::ReadFileBytes(attached);
  const std::string original = "Ahoj svete\n";
  auto at = std::search(der.begin(), der.end(), original.begin(), original.end());
  ASSERT_NE(at, der.end());
  at[9] = 'X';  // the content is now changed.txt's, of the same length
  const fs::path changed = work_ / "changed.der";
  ASSERT_TRUE(testing_support::WriteFileBytes(changed, der));
  ASSERT_EQ(VerifiedSigners(changed, "changed.txt"), 0) << "openssl took the changed message";

  const fs::path existing = Sign("sign", "changed.txt", "existing.der", {});
  const std::vector<uint8_t> before = testing_support::ReadFileBytes(existing);
  ASSERT_EQ(Fn<LONG(SHORT)>("SetCfgToFileW")(kDerAndMerge), 0);
  platform::Bstr input(Wide(changed.string()));
  platform::Bstr output(Wide(existing.string()));
  EXPECT_EQ(Fn<LONG(BSTR, BSTR)>("SignedFileDataDetachToFileW")(input.get(), output.get()),
            kDataMismatch);
  EXPECT_TRUE(testing_support::ReadFileBytes(existing) == before) << "the file changed";
  EXPECT_EQ(VerifiedSigners(existing, "changed.txt"), 1);
}

}  // namespace
