// The diagnostic log of opening a signing key, read back from the file the engine writes: the
// reopening of the older software providers' keys (method 1), the certificate's own link
// (method 2), and the provider dump, which looks the provider up again without a prompt when
// the key did not open.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create/signed_encode_info.h"
#include "crypto/engine/vd_action.h"
#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"

namespace create_sign_test {
namespace {

namespace fs = std::filesystem;
using platform::crypt::KeyKind;
using platform::crypt::KeyLink;

void SetLogValue(const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Trelvik\\Nodrim\\Logging", 0, nullptr,
                            0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}

class KeyLogTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    log_ = dir_ / "key.log";
    const DWORD on = 1;
    SetLogValue(u"Log", REG_DWORD, &on, sizeof on);
    const std::u16string path = platform::text::Utf8ToUtf16(log_.string());
    SetLogValue(u"LogFile", REG_SZ, path.c_str(),
                static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)));
    engine_ = std::make_unique<CCryptoContext>();  // reads the switch as it is built
    engine_->CfgWarningDlg = 0;
    ASSERT_TRUE(engine_->log.IsOn());
    cert_ =
        platform::crypt::CertContext::FromDer(testing_support::ReadFileBytes(Pki("sign.cert.der")));
    ASSERT_TRUE(cert_);
    const platform::crypt::BioPtr bio(BIO_new_file(Pki("sign.key.pem").c_str(), "r"));
    key_.reset(PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, nullptr, nullptr,
                                          platform::crypt::LibraryContext(), nullptr));
    ASSERT_TRUE(key_);
  }

  // Stored: a key file of the test key (under `passphrase` when given) and its link.
  KeyLink Stored(const std::optional<std::string>& passphrase = std::nullopt) {
    KeyLink link;
    EXPECT_TRUE(platform::crypt::StoreSoftwareKey(key_.get(), passphrase, &link));
    return link;
  }

  // Lines: the log's lines from the key provider banner on, the file emptied for the next.
  std::vector<std::string> TakeLines() {
    const std::string text = testing_support::ReadFileText(log_);
    fs::resize_file(log_, 0);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    const auto banner = std::find(lines.begin(), lines.end(), "*** CryptKeyProvInfo ***");
    return std::vector<std::string>(banner, lines.end());
  }

  // Dump: the provider dump's lines of a software key of the test key's algorithm.
  std::vector<std::string> Dump(const std::string& provider, DWORD type,
                                const std::string& container) {
    EVP_PKEY* pub = X509_get0_pubkey(cert_->x509());
    const std::string bits = std::to_string(EVP_PKEY_get_bits(pub));
    return {"CSP Name: " + provider,
            "CSP Version: 1.0",
            "CSP Type: " + std::to_string(type),
            "Container: " + container,
            "Supported algorithms:",
            std::string(EVP_PKEY_get0_type_name(pub)) + " - " +
                OBJ_nid2ln(EVP_PKEY_get_base_id(pub)) + ": Key length min: " + bits +
                ", max: " + bits + ", default: " + bits};
  }

  fs::path log_;
  CertContextRef cert_;
  platform::crypt::EvpPkeyPtr key_;
};

constexpr const char* kMethod1 = "Method 1: CryptAcquireContextW(PROV_RSA_AES) => ";
constexpr const char* kMethod2 =
    "Method 2: CryptAcquireCertificatePrivateKey(CRYPT_ACQUIRE_COMPARE_KEY_FLAG) => ";
constexpr const char* kRetry = "hCryptProv == NULL => CryptAcquireCertificatePrivateKey() => ";
const std::string kSoftware = platform::crypt::kSoftwareKeyProvider;

std::string Signed(HRESULT code) { return std::to_string(static_cast<LONG>(code)); }

TEST_F(KeyLogTest, MethodsAndProviderDumpPerKey) {
  testing_support::ScopedEnv env;
  env.NoDisplay();  // a protected key cannot ask: the dump must not ask either
  const KeyLink own = Stored();
  KeyLink unnamed = Stored();
  unnamed.provider = "";
  KeyLink older = Stored();
  older.provider = "Microsoft Enhanced Cryptographic Provider v1.0";
  older.provider_type = 1;
  KeyLink older_missing = older;
  older_missing.container = "key-that-is-not-there";
  const KeyLink protected_key = Stored(std::string("secret"));
  const KeyLink readable = Stored();
  ASSERT_EQ(chmod(platform::crypt::SoftwareKeyFile(readable).c_str(), 0644), 0);
  KeyLink token;
  token.provider = "Karta bez modulu";
  token.container = "podpis";
  token.provider_type = 1;
  token.kind = KeyKind::kPkcs11;

  auto info = [](const KeyLink& l) {
    return std::vector<std::string>{"*** CryptKeyProvInfo ***", "CSP Name: " + l.provider,
                                    "CSP Type: " + std::to_string(l.provider_type),
                                    "Container: " + l.container};
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.push_back("CfgSignatureHashAlgorithmNumber: 4, CfgSignatureHashAlgorithmStr: SHA-1");
    return out;
  };
  const std::string banner = "*** CryptGetProvParam ***";
  const struct {
    const char* what;
    KeyLink link;
    LONG number;
    std::vector<std::string> lines;
  } kCases[] = {
      {"the platform's own software key: method 2 only", own, 0,
       join({info(own), {std::string(kMethod2) + "ok", banner},
             Dump(kSoftware, 0, own.container)})},
      {"no provider name: reopened by method 1 in the AES provider type", unnamed, 0,
       join({info(unnamed), {std::string(kMethod1) + "ok", banner},
             Dump(kSoftware, 24, unnamed.container)})},
      {"an older software provider", older, 0,
       join({info(older), {std::string(kMethod1) + "ok", banner},
             Dump(kSoftware, 24, older.container)})},
      // Method 1 opened the very key file method 2 would: it is not read a second time.
      {"an older provider whose key file is gone", older_missing, 501,
       join({info(older_missing),
             {std::string(kMethod1) + "error", std::string(kMethod2) + "error", banner,
              kRetry + std::string("error, GetLastError: ") + Signed(NTE_BAD_KEYSET)}})},
      // The key needs its passphrase; the dump finds its provider without asking.
      {"a protected key without a display", protected_key, 501,
       join({info(protected_key),
             {std::string(kMethod2) + "error", banner, std::string(kRetry) + "ok"},
             Dump(kSoftware, 0, protected_key.container)})},
      {"a key file that others can read", readable, 501,
       join({info(readable),
             {std::string(kMethod2) + "error", banner,
              kRetry + std::string("error, GetLastError: ") + Signed(NTE_PERM)}})},
      {"a token whose module cannot be loaded", token, 501,
       join({info(token),
             {std::string(kMethod2) + "error", banner,
              kRetry + std::string("error, GetLastError: ") + Signed(NTE_PROV_DLL_NOT_FOUND)}})},
  };
  engine_->SetCfgSignatureHashAlgorithmNumber(4);
  TakeLines();  // the opening block
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::crypt::EvpPkeyPtr key;
    SetLastError(0x1234);
    EXPECT_EQ(AcquirePrivateKey(cert_->WithKeyLink(c.link), &key, &engine_->log,
                                engine_->keyCache.get(), engine_.get()),
              c.number);
    EXPECT_EQ(static_cast<bool>(key), c.number == 0);
    EXPECT_EQ(TakeLines(), c.lines);
  }
}

// Through the create core: a signing logs the key's lines and ends with the result line; a key
// that does not open ends with 501 and the key layer's code, which the error record keeps.
TEST_F(KeyLogTest, SigningThroughTheCreateCoreEndsWithTheResultLine) {
  testing_support::ScopedEnv env;
  env.NoDisplay();
  const CertContextRef sign = AddToMy("sign");
  engine_->signatureSlots[0].signingCert = sign;
  TakeLines();
  std::u16string out;
  ASSERT_EQ(Run(vdSign | vdUseLastCerts, u"podepsaný text", &out), 0);
  std::vector<std::string> lines = TakeLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kMethod2) + "ok"), lines.end());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Vardec error: 0, GetLastError: 0");

  engine_->signatureSlots[0].signingCert = sign->WithKeyLink(Stored(std::string("secret")));
  EXPECT_EQ(Run(vdSign | vdUseLastCerts, u"podepsaný text", &out), 501);
  EXPECT_EQ(engine_->lastError.GetInfo(), static_cast<LONG>(NTE_SILENT_CONTEXT));
  lines = TakeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Vardec error: 501, GetLastError: " + Signed(NTE_SILENT_CONTEXT));
}

}  // namespace
}  // namespace create_sign_test
