// Software keys behind key links: stored and resolved, refused when others can read the file,
// passphrases asked through the PIN prompt (answered, wrong, cancelled; our own files and the
// openssl tool's), and mismatches.
#include "platform/crypt/private_key.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/scoped_user_state.h"

namespace platform::crypt {
namespace {

using crypt_testing::ReadFile;
using crypt_testing::TestPki;

EvpPkeyPtr LoadKey(const char* name) {
  BioPtr bio(BIO_new_file((TestPki() / (std::string(name) + ".key.pem")).c_str(), "r"));
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Linked: the "sign" certificate in "MY" linked to `key` stored under `passphrase`.
CertContextRef Linked(EVP_PKEY* key, const std::optional<std::string>& passphrase) {
  KeyLink link;
  EXPECT_TRUE(StoreSoftwareKey(key, passphrase, &link));
  CertStoreRef my = CertStore::OpenSystem(kStoreMy);
  CertContextRef cert;
  EXPECT_TRUE(my->AddCertificate(ReadFile(TestPki() / "sign.cert.der"),
                                 AddDisposition::kUseExisting, &cert));
  EXPECT_TRUE(my->SetKeyLink(*cert, link, &cert));
  return cert;
}

TEST(PrivateKeyTest, PlainKeyIsResolvedAndAWorldReadableFileRefused) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  ASSERT_TRUE(key);
  CertContextRef cert = Linked(key.get(), std::nullopt);
  ASSERT_TRUE(cert && cert->key_link());
  const auto file = SoftwareKeyFolder() / (cert->key_link()->container + ".key");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file is PKCS#8 as the openssl tool reads it.
  int status = 0;
  crypt_testing::Run({"openssl", "pkey", "-in", file.string(), "-noout"}, "", &status);
  EXPECT_EQ(status, 0);

  EvpPkeyPtr got = AcquirePrivateKey(*cert);
  ASSERT_TRUE(got);
  EXPECT_EQ(EVP_PKEY_eq(got.get(), key.get()), 1);

  for (mode_t mode : {0644, 0640, 0606}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    SetLastError(0);
    EXPECT_FALSE(AcquirePrivateKey(*cert));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_PERM));
  }
}

TEST(PrivateKeyTest, EncryptedKeyAsksItsPassphrase) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::string("tajné heslo"));
  const auto file = SoftwareKeyFolder() / (cert->key_link()->container + ".key");
  // Encrypted on disk: the openssl tool needs the passphrase.
  int status = 0;
  crypt_testing::Run({"openssl", "pkey", "-in", file.string(), "-noout", "-passin", "pass:"}, "",
                     &status);
  EXPECT_NE(status, 0);

  const struct {
    const char* what;
    ui::DialogAnswer answer;
    DWORD error;  // 0: the key is opened
  } kCases[] = {
      {"right passphrase", {IDOK, u"tajné heslo", {}}, 0},
      {"wrong passphrase", {IDOK, u"jiné", {}}, static_cast<DWORD>(NTE_BAD_KEY)},
      {"cancelled", {IDCANCEL, u"", {}}, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER)},
      {"no dialog could be shown", {0, u"", {}}, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER)},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ui::ScriptedDialogs dialogs(row.answer);
    SetLastError(0);
    EvpPkeyPtr got = AcquirePrivateKey(*cert);
    EXPECT_EQ(static_cast<bool>(got), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(GetLastError(), row.error);
    }
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, ui::kPinPromptDialog);
    // The key is named by its certificate's subject, Czech letters and all.
    EXPECT_NE(requests[0].text.find(u"CN=Jan Novák"), std::u16string::npos);
  }
}

TEST(PrivateKeyTest, KeyEncryptedByTheOpensslToolOpensWithItsPassphrase) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::nullopt);
  // The key file replaced by the tool's own PBES2 / AES-256-CBC encryption of the same key, under
  // a passphrase with Czech letters (the tool takes its UTF-8 bytes).
  int status = 0;
  const std::string encrypted = crypt_testing::Run(
      {"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in",
       (TestPki() / "sign.key.pem").string(), "-passout", "pass:Žluťoučký kůň"},
      "", &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(encrypted.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  crypt_testing::WriteFile(SoftwareKeyFolder() / (cert->key_link()->container + ".key"),
                           encrypted);

  const struct {
    const char* what;
    ui::DialogAnswer answer;
    DWORD error;  // 0: the key is opened
  } kCases[] = {
      {"OK with the passphrase", {IDOK, u"Žluťoučký kůň", {}}, 0},
      {"Storno", {IDCANCEL, u"", {}}, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER)},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ui::ScriptedDialogs dialogs(row.answer);
    SetLastError(0);
    EvpPkeyPtr got = AcquirePrivateKey(*cert);
    if (row.error == 0) {
      ASSERT_TRUE(got);
      EXPECT_EQ(EVP_PKEY_eq(got.get(), key.get()), 1);
    } else {
      EXPECT_FALSE(got);
      EXPECT_EQ(GetLastError(), row.error);
    }
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, ui::kPinPromptDialog);
    EXPECT_EQ(requests[0].caption, u"Heslo k soukromému klíči");
  }
}

TEST(PrivateKeyTest, MissingLinksFilesAndForeignKeys) {
  testing_support::ScopedUserState state;
  CertContextRef bare = CertContext::FromDer(ReadFile(TestPki() / "sign.cert.der"));
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*bare));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));

  // Another certificate's key behind the link.
  EvpPkeyPtr other = LoadKey("encrypt");
  CertContextRef wrong = Linked(other.get(), std::nullopt);
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_PUBLIC_KEY));

  // The key file gone; a container name that would leave the key folder.
  ASSERT_TRUE(DeleteSoftwareKey(*wrong->key_link()));
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
  KeyLink escape = *wrong->key_link();
  escape.container = "../../x";
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*wrong->WithKeyLink(escape)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));

  // A token key without the token layer.
  KeyLink token{"token", "slot0:id01", 0, AT_SIGNATURE, KeyKind::kPkcs11};
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*bare->WithKeyLink(token)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
}

}  // namespace
}  // namespace platform::crypt
