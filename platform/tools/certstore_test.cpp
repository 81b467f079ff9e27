// nodrim-certstore end to end: a PKCS#12 made by the openssl tool imported into "MY" signs
// through its key link (checked by openssl dgst), a key file others can read is refused, and
// certificates are imported, listed and deleted.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/scoped_user_state.h"

namespace {

using namespace platform::crypt;
using crypt_testing::ReadFile;

using crypt_testing::TestPki;

struct Result {
  int status;
  std::string out;
};

Result Tool(std::vector<std::string> args) {
  args.insert(args.begin(), NODRIM_CERTSTORE_TOOL);
  int status = 0;
  std::string out = crypt_testing::Run(args, "", &status);
  return {status, out};
}

class CertStoreToolTest : public testing::Test {
 protected:
  void SetUp() override {
    work_ = testing_support::MakeTempDir();
    const std::string pki = TestPki().string();
    crypt_testing::WriteFile(work_ / "pass", "heslo 123\n");
    int status = 0;
    crypt_testing::Run(
        {"openssl", "pkcs12", "-export", "-name", "Jan", "-inkey", pki + "/sign.key.pem", "-in",
         pki + "/sign.cert.pem", "-certfile", pki + "/ca-chain.pem", "-passout",
         "file:" + (work_ / "pass").string(), "-out", (work_ / "jan.p12").string()},
        "", &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  testing_support::ScopedUserState state_;
  std::filesystem::path work_;
};

TEST_F(CertStoreToolTest, ImportedPkcs12SignsThroughItsKeyLink) {
  Result r = Tool(
      {"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file", (work_ / "pass").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[MY]"), std::string::npos);
  EXPECT_NE(r.out.find("CN=Jan Novák"), std::string::npos);
  EXPECT_NE(r.out.find("Serial:  3001"), std::string::npos);

  auto my = CertStore::OpenSystem(kStoreMy)->Certificates();
  ASSERT_EQ(my.size(), 1u);
  EXPECT_EQ(my[0]->der(), ReadFile(TestPki() / "sign.cert.der"));
  ASSERT_TRUE(my[0]->key_link());
  // The issuers went to "CA", none to "ROOT".
  EXPECT_EQ(CertStore::OpenSystem(kStoreCa)->Certificates().size(), 2u);
  EXPECT_TRUE(CertStore::OpenSystem(kStoreRoot)->Certificates().empty());

  // The key is stored under the file's passphrase, asked through the PIN prompt.
  platform::ui::ScriptedDialogs dialogs({IDOK, u"heslo 123", {}});
  EvpPkeyPtr key = AcquirePrivateKey(*my[0]);
  ASSERT_TRUE(key);
  EXPECT_EQ(dialogs.Requests().size(), 1u);

  const std::string data = "Podepsaná data";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()), 1);
  size_t len = 0;
  ASSERT_EQ(EVP_DigestSign(ctx.get(), nullptr, &len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  std::string sig(len, '\0');
  ASSERT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  sig.resize(len);
  crypt_testing::WriteFile(work_ / "data", data);
  crypt_testing::WriteFile(work_ / "sig", sig);
  int status = 0;
  crypt_testing::Run(
      {"sh", "-c",
       "openssl x509 -in \"$1\" -pubkey -noout > \"$2/pub.pem\" && openssl dgst -sha256 "
       "-verify \"$2/pub.pem\" -signature \"$2/sig\" \"$2/data\"",
       "sh", (TestPki() / "sign.cert.pem").string(), work_.string()},
      "", &status);
  EXPECT_EQ(status, 0) << "openssl dgst did not verify the signature";
}

TEST_F(CertStoreToolTest, KeyFileThatOthersCanReadIsRefused) {
  ASSERT_EQ(Tool({"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file",
                  (work_ / "pass").string()})
                .status,
            0);
  auto cert = CertStore::OpenSystem(kStoreMy)->Certificates().at(0);
  const auto key_file = SoftwareKeyFolder() / (cert->key_link()->container + ".key");
  ASSERT_EQ(chmod(key_file.c_str(), 0644), 0);
  Result r = Tool({"list", "MY"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("REFUSED: the key file can be read by other users"), std::string::npos)
      << r.out;
  platform::ui::ScriptedDialogs dialogs({IDOK, u"heslo 123", {}});
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*cert));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_PERM));
  EXPECT_TRUE(dialogs.Requests().empty());  // refused before anything is asked
}

TEST_F(CertStoreToolTest, ImportListDeleteAndRefusals) {
  const std::string pki = TestPki().string();
  crypt_testing::WriteFile(work_ / "empty", "\n");
  Result r = Tool({"import", "AddressBook", pki + "/encrypt.cert.pem"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool({"import", "ROOT", pki + "/root-ca.cert.der"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool({"list"});
  EXPECT_NE(r.out.find("[AddressBook]"), std::string::npos);
  EXPECT_NE(r.out.find("CN=Marie Dvořáková"), std::string::npos);
  EXPECT_NE(r.out.find("[ROOT]"), std::string::npos);
  EXPECT_NE(r.out.find("Valid:   2020-01-01 00:00:00 UTC - 2049-12-31 23:59:59 UTC"),
            std::string::npos);

  auto book = CertStore::OpenSystem(kStoreAddressBook)->Certificates();
  ASSERT_EQ(book.size(), 1u);
  r = Tool({"delete", "AddressBook", Sha1Hex(book[0]->sha1())});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(CertStore::OpenSystem(kStoreAddressBook)->Certificates().empty());

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } kRefused[] = {
      {"no command", {}, 2},
      {"a passphrase on the command line", {"import-pfx", "x.p12", "--passphrase", "x"}, 2},
      {"wrong passphrase",
       {"import-pfx", (work_ / "jan.p12").string(), "--passphrase-file", pki + "/p12.pass"},
       1},
      {"a PKCS#12 without a passphrase (its key would lie in the clear)",
       {"import-pfx", pki + "/sign-nopass.p12", "--passphrase-file", (work_ / "empty").string()},
       1},
      {"MY without a key", {"import", "MY", pki + "/sign.cert.pem"}, 1},
      {"unknown store", {"import", "Trust", pki + "/sign.cert.pem"}, 1},
      {"not a certificate", {"import", "CA", pki + "/root-ca.crl.pem"}, 1},
      {"unknown thumbprint", {"delete", "CA", "00"}, 1},
  };
  for (const auto& row : kRefused) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Tool(row.args).status, row.status);
  }
  EXPECT_TRUE(CertStore::OpenSystem(kStoreMy)->Certificates().empty());
  EXPECT_EQ(std::filesystem::exists(SoftwareKeyFolder()) &&
                !std::filesystem::is_empty(SoftwareKeyFolder()),
            false);
}

}  // namespace
