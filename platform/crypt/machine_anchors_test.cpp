// "ROOT" as the user's folder plus the machine's anchors: listed after the user's own, read-only,
// trusted by the chain engine, switched off by the machine hive, re-read when the bundle
// changes, and never kept past the library context they were parsed in.
#include "platform/crypt/machine_anchors.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <filesystem>
#include <string>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/testing/test_machine_anchors.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace platform::crypt {
namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

constexpr std::int64_t kYear2022 = 1640995200;  // 2022-01-01 00:00:00 UTC

CertContextRef Cert(const std::string& name) {
  return CertContext::FromDer(testing_support::ReadFileBytes(TestPki() / (name + ".cert.der")));
}

// Thumbprints of a list, in order.
std::vector<std::string> Thumbprints(const std::vector<CertContextRef>& certs) {
  std::vector<std::string> out;
  for (const auto& c : certs) out.push_back(Sha1Hex(c->sha1()));
  return out;
}

class MachineAnchorsTest : public ::testing::Test {
 protected:
  // A bundle as the system keeps one: comments, a non-certificate block, two certificates.
  void SetUp() override {
    bundle_ = state_.root() / "ca-certificates.crt";
    ASSERT_TRUE(WriteFileBytes(bundle_, "# machine bundle\n" +
                                            ReadFileText(TestPki() / "root-ca.cert.pem") +
                                            ReadFileText(TestPki() / "sign.key.pem") +
                                            ReadFileText(TestPki() / "intermediate-ca.cert.pem")));
  }

  testing_support::ScopedUserState state_;
  fs::path bundle_;
};

TEST_F(MachineAnchorsTest, RootListsTheMachinesAnchorsAfterTheUsersOwnReadOnly) {
  crypt_testing::SetMachineAnchors(bundle_);
  CertStoreRef root = CertStore::OpenSystem(kStoreRoot);
  ASSERT_TRUE(root);
  EXPECT_EQ(Thumbprints(root->Certificates()),
            Thumbprints({Cert("root-ca"), Cert("intermediate-ca")}));

  // The user's own copy of a machine anchor is listed once, as the user's; another
  // certificate of the user's comes first.
  ASSERT_TRUE(root->AddCertificate(Cert("intermediate-ca")->der(), AddDisposition::kAlways));
  ASSERT_TRUE(root->AddCertificate(Cert("tsa")->der(), AddDisposition::kAlways));
  const auto listed = root->Certificates();
  const std::vector<std::string> order = Thumbprints(listed);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2], Sha1Hex(Cert("root-ca")->sha1()));
  EXPECT_TRUE(root->IsMachineAnchor(*Cert("root-ca")));
  EXPECT_FALSE(root->IsMachineAnchor(*Cert("intermediate-ca")));
  EXPECT_FALSE(root->IsMachineAnchor(*Cert("tsa")));
  // Only "ROOT" shows them.
  EXPECT_TRUE(CertStore::OpenSystem(kStoreCa)->Certificates().empty());
  EXPECT_FALSE(CertStore::OpenSystem(kStoreCa)->IsMachineAnchor(*Cert("root-ca")));
  EXPECT_TRUE(root->FindIdentical(*Cert("root-ca")));

  // The machine's anchors cannot be deleted by the user; the user's own copy can.
  SetLastError(0);
  EXPECT_FALSE(root->DeleteCertificate(*Cert("root-ca")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(root->DeleteCertificate(*Cert("intermediate-ca")));
  EXPECT_TRUE(root->IsMachineAnchor(*Cert("intermediate-ca")));  // still the machine's
  EXPECT_EQ(root->Certificates().size(), 3u);
}

TEST_F(MachineAnchorsTest, SwitchedOffByTheMachineHive) {
  const struct {
    const char* what;
    bool switched_off;
    std::size_t anchors;
  } kCases[] = {
      {"the hive names the bundle", false, 2},
      {"the hive switches them off", true, 0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    crypt_testing::SetMachineAnchors(row.switched_off ? fs::path() : bundle_);
    EXPECT_EQ(MachineAnchors().size(), row.anchors);
    EXPECT_EQ(MachineAnchorFile(), row.switched_off ? fs::path() : bundle_);
    EXPECT_EQ(CertStore::OpenSystem(kStoreRoot)->Certificates().size(), row.anchors);
  }
  // Without any value the distribution's bundle is the machine's.
  fs::remove(platform::registry::MachineHivePath());
  EXPECT_EQ(MachineAnchorFile(), fs::path(kDefaultAnchorFile));
}

TEST_F(MachineAnchorsTest, ChainEngineTrustsAMachineAnchorUnlessSwitchedOff) {
  ASSERT_TRUE(CertStore::OpenSystem(kStoreCa)->AddCertificate(Cert("intermediate-ca")->der(),
                                                              AddDisposition::kAlways));
  // The bundle holds only the root here.
  ASSERT_TRUE(WriteFileBytes(bundle_, ReadFileText(TestPki() / "root-ca.cert.pem")));
  const struct {
    const char* what;
    bool switched_off;
    DWORD errors;
  } kCases[] = {
      {"machine anchors on", false, CERT_TRUST_NO_ERROR},
      {"machine anchors off", true, CERT_TRUST_IS_PARTIAL_CHAIN},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    crypt_testing::SetMachineAnchors(row.switched_off ? fs::path() : bundle_);
    CertChain chain;
    ASSERT_TRUE(GetCertificateChain(Cert("sign"), ChainParams{kYear2022, nullptr, 0}, &chain));
    EXPECT_EQ(chain.error_status, row.errors);
    EXPECT_EQ(chain.certs.size(), row.switched_off ? 2u : 3u);
  }
  // The openssl tool agrees with the trusted verdict on the same files.
  const testing_support::ProcessResult verify = testing_support::RunProcess(
      {"openssl", "verify", "-attime", std::to_string(kYear2022), "-CAfile", bundle_.string(),
       "-untrusted", (TestPki() / "intermediate-ca.cert.pem").string(),
       (TestPki() / "sign.cert.pem").string()});
  EXPECT_TRUE(verify.ok()) << verify.err;
}

TEST_F(MachineAnchorsTest, AChangedBundleIsReadAgain) {
  crypt_testing::SetMachineAnchors(bundle_);
  ASSERT_EQ(MachineAnchors().size(), 2u);
  // Written anew with a different size, as the package's update replaces it.
  ASSERT_TRUE(WriteFileBytes(bundle_, ReadFileText(TestPki() / "tsa.cert.pem")));
  const auto anchors = MachineAnchors();
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_TRUE(anchors[0]->IsIdentical(*Cert("tsa")));
  fs::remove(bundle_);
  EXPECT_TRUE(MachineAnchors().empty());
}

// A module that unloads frees its library context: the anchors and the verifier store parsed in
// it go with it, and the next module's chains are built on anchors of its own context (the
// sanitizer sees any use of the freed one).
TEST_F(MachineAnchorsTest, NothingParsedInAFreedContextIsUsedAgain) {
  ASSERT_TRUE(CertStore::OpenSystem(kStoreCa)->AddCertificate(Cert("intermediate-ca")->der(),
                                                              AddDisposition::kAlways));
  ASSERT_TRUE(WriteFileBytes(bundle_, ReadFileText(TestPki() / "root-ca.cert.pem")));
  crypt_testing::SetMachineAnchors(bundle_);
  for (const char* module : {"first module", "module loaded again"}) {
    SCOPED_TRACE(module);
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    OSSL_PROVIDER* provider = OSSL_PROVIDER_load(ctx, "default");
    ASSERT_NE(provider, nullptr);
    UseLibraryContext(ctx);
    CertChain chain;
    const bool built = GetCertificateChain(Cert("sign"), ChainParams{kYear2022, nullptr, 0}, &chain);
    EXPECT_TRUE(built);
    EXPECT_EQ(chain.error_status, CERT_TRUST_NO_ERROR);
    EXPECT_EQ(chain.certs.size(), 3u);
    chain = CertChain{};
    StopUsingLibraryContext(ctx);
    OSSL_PROVIDER_unload(provider);
    OSSL_LIB_CTX_free(ctx);
  }
}

}  // namespace
}  // namespace platform::crypt
