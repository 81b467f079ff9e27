// Software keys behind key links: stored and resolved, refused when others can read the file,
// passphrases asked through the PIN prompt (answered, wrong, cancelled; our own files and the
// openssl tool's), and mismatches.
#include "platform/crypt/private_key.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <any>
#include <optional>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace platform::crypt {
namespace {

using crypt_testing::TestPki;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;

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
  EXPECT_TRUE(my->AddCertificate(ReadFileBytes(TestPki() / "sign.cert.der"),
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
  const testing_support::ProcessResult read =
      RunProcess({"openssl", "pkey", "-in", file.string(), "-noout"});
  EXPECT_TRUE(read.ok()) << read.err;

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
  EXPECT_NE(
      RunProcess({"openssl", "pkey", "-in", file.string(), "-noout", "-passin", "pass:"}).exit_code,
      0);

  const ui::DialogAnswer kRight{IDOK, u"tajné heslo", {}};
  const ui::DialogAnswer kWrong{IDOK, u"jiné", {}};
  const struct {
    const char* what;
    std::vector<ui::DialogAnswer> answers;  // in order; the last one repeats
    DWORD error;                            // 0: the key is opened
    std::size_t prompts;
  } kCases[] = {
      {"right passphrase", {kRight}, 0, 1},
      {"wrong, then right", {kWrong, kRight}, 0, 2},
      {"wrong twice, then right", {kWrong, kWrong, kRight}, 0, 3},
      // Three tries, then the platform says the passphrase was wrong; a fourth is never asked.
      {"wrong three times", {kWrong, kWrong, kWrong, kRight},
       static_cast<DWORD>(ERROR_INVALID_PASSWORD), 3},
      {"cancelled", {{IDCANCEL, u"", {}}}, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), 1},
      {"wrong, then cancelled", {kWrong, {IDCANCEL, u"", {}}},
       static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), 2},
      // Without a display the platform says so; the user cancelled nothing.
      {"no dialog could be shown", {{0, u"", {}}}, static_cast<DWORD>(NTE_SILENT_CONTEXT), 1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ui::ScriptedDialogs dialogs(row.answers.back());
    for (std::size_t i = 0; i + 1 < row.answers.size(); ++i) dialogs.Queue(row.answers[i]);
    SetLastError(0);
    EvpPkeyPtr got = AcquirePrivateKey(*cert);
    EXPECT_EQ(static_cast<bool>(got), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(GetLastError(), row.error);
    } else if (got) {
      EXPECT_EQ(EVP_PKEY_eq(got.get(), key.get()), 1);
    }
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), row.prompts);
    for (const auto& request : requests) {
      EXPECT_EQ(request.kind, ui::kPinPromptDialog);
      // The key is named by its certificate's subject, Czech letters and all.
      EXPECT_NE(request.text.find(u"CN=Jan Novák"), std::u16string::npos);
    }
  }
}

// After a wrong passphrase the prompt says so with the tries left, in the caller's texts (the
// platform's own Czech ones when it gives none).
TEST(PrivateKeyTest, PromptAfterAWrongPassphraseSaysSoInTheCallersTexts) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::nullopt);
  // Encrypted by the openssl tool with few iterations: every try here is a wrong one.
  const testing_support::ProcessResult encryption = RunProcess(
      {"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-iter", "1000", "-in",
       (TestPki() / "sign.key.pem").string(), "-passout", "pass:tajné heslo"});
  ASSERT_TRUE(encryption.ok()) << encryption.err;
  ASSERT_TRUE(crypt_testing::WriteOwnerOnlyFile(
      SoftwareKeyFolder() / (cert->key_link()->container + ".key"), encryption.out));
  PassphrasePromptTexts english;
  english.caption = u"Private key passphrase";
  english.retry = u"Wrong. %d left";
  english.cancel_button = u"&Cancel";
  const struct {
    const char* what;
    std::optional<PassphrasePromptTexts> texts;  // none: the platform's own
    std::u16string caption;
    std::u16string notices[3];
    std::u16string cancel;
  } kCases[] = {
      {"the platform's own",
       std::nullopt,
       u"Heslo k soukromému klíči",
       {u"", u"Zadané heslo nebylo správné. Zbývající počet pokusů: 2",
        u"Zadané heslo nebylo správné. Zbývající počet pokusů: 1"},
       u""},
      {"the caller's", english, u"Private key passphrase",
       {u"", u"Wrong. 2 left", u"Wrong. 1 left"}, u"&Cancel"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    ui::ScriptedDialogs dialogs({IDOK, u"jiné", {}});
    SetLastError(0);
    EXPECT_FALSE(row.texts ? AcquirePrivateKey(*cert, *row.texts) : AcquirePrivateKey(*cert));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PASSWORD));
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].caption, row.caption);
      const auto* details = std::any_cast<ui::PinPromptDetails>(&requests[i].details);
      ASSERT_NE(details, nullptr);
      EXPECT_EQ(details->notice, row.notices[i]);
      EXPECT_EQ(details->cancel_button, row.cancel);
    }
  }
}

// A damaged key file is not a wrong passphrase: nobody is asked.
TEST(PrivateKeyTest, DamagedPlainKeyFileAsksNobody) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::nullopt);
  ASSERT_TRUE(crypt_testing::WriteOwnerOnlyFile(
      SoftwareKeyFolder() / (cert->key_link()->container + ".key"),
      "-----BEGIN PRIVATE KEY-----\nMIIBVgIBADAN\n-----END PRIVATE KEY-----\n"));
  ui::ScriptedDialogs dialogs({IDOK, u"x", {}});
  SetLastError(0);
  EXPECT_FALSE(AcquirePrivateKey(*cert));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY));
  EXPECT_TRUE(dialogs.Requests().empty());
}

TEST(PrivateKeyTest, KeyEncryptedByTheOpensslToolOpensWithItsPassphrase) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::nullopt);
  // The key file replaced by the tool's own PBES2 / AES-256-CBC encryption of the same key, under
  // a passphrase with Czech letters (the tool takes its UTF-8 bytes).
  const testing_support::ProcessResult encryption =
      RunProcess({"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in",
                  (TestPki() / "sign.key.pem").string(), "-passout", "pass:Žluťoučký kůň"});
  ASSERT_TRUE(encryption.ok()) << encryption.err;
  const std::string& encrypted = encryption.out;
  ASSERT_NE(encrypted.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  ASSERT_TRUE(crypt_testing::WriteOwnerOnlyFile(
      SoftwareKeyFolder() / (cert->key_link()->container + ".key"), encrypted));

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

// A protected key is written under a current work factor (PBES2: PBKDF2-HMAC-SHA256 with
// 600,000 iterations, AES-256-CBC), as openssl reads it; keys protected in older forms, made
// here by the openssl tool, keep opening with their passphrase.
TEST(PrivateKeyTest, ProtectedKeysTakeACurrentWorkFactorAndOlderFormsStillOpen) {
  testing_support::ScopedUserState state;
  EvpPkeyPtr key = LoadKey("sign");
  CertContextRef cert = Linked(key.get(), std::string("tajné heslo"));
  const auto file = SoftwareKeyFolder() / (cert->key_link()->container + ".key");
  const testing_support::ProcessResult parsed =
      RunProcess({"openssl", "asn1parse", "-in", file.string()});
  ASSERT_TRUE(parsed.ok()) << parsed.err;
  for (const char* part : {":PBES2", ":PBKDF2", ":hmacWithSHA256", ":aes-256-cbc",
                           "INTEGER           :0927C0"}) {  // 600,000 iterations
    EXPECT_NE(parsed.out.find(part), std::string::npos) << part << "\n" << parsed.out;
  }
  const testing_support::ProcessResult ours = RunProcess(
      {"openssl", "pkey", "-in", file.string(), "-passin", "pass:tajné heslo", "-pubout"});
  const testing_support::ProcessResult original =
      RunProcess({"openssl", "pkey", "-in", (TestPki() / "sign.key.pem").string(), "-pubout"});
  ASSERT_TRUE(ours.ok()) << ours.err;
  EXPECT_EQ(ours.out, original.out);

  const struct {
    const char* what;
    std::vector<std::string> options;  // of openssl pkcs8 -topk8
  } kOlderForms[] = {
      {"PBKDF2-SHA256, 2048 iterations (written before)", {"-v2", "aes-256-cbc", "-iter", "2048"}},
      {"PBKDF2-SHA1, AES-128", {"-v2", "aes-128-cbc", "-v2prf", "hmacWithSHA1"}},
      {"PKCS#12 PBE with 3DES", {"-v1", "PBE-SHA1-3DES"}},
      {"scrypt", {"-scrypt"}},
  };
  for (const auto& row : kOlderForms) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> argv = {"openssl", "pkcs8", "-topk8", "-in",
                                     (TestPki() / "sign.key.pem").string(), "-passout",
                                     "pass:staré heslo"};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    const testing_support::ProcessResult made = RunProcess(argv);
    ASSERT_TRUE(made.ok()) << made.err;
    ASSERT_TRUE(crypt_testing::WriteOwnerOnlyFile(file, made.out));
    ui::ScriptedDialogs dialogs(ui::DialogAnswer{IDOK, u"staré heslo", {}});
    SetLastError(0);
    EvpPkeyPtr got = AcquirePrivateKey(*cert);
    ASSERT_TRUE(got) << GetLastError();
    EXPECT_EQ(EVP_PKEY_eq(got.get(), key.get()), 1);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
  }
}

TEST(PrivateKeyTest, MissingLinksFilesAndForeignKeys) {
  testing_support::ScopedUserState state;
  CertContextRef bare = CertContext::FromDer(ReadFileBytes(TestPki() / "sign.cert.der"));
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
