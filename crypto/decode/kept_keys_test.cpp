// The engine keeps the private keys it opened between operations: one passphrase prompt for many
// signatures, the kept state given up whenever the stores, the defaults or the last certificates
// change, and decryption opening only the key of the certificate the message is for.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "crypto/certs/default_certs.h"
#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/decode/decrypt.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/key_cache.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

using create_sign_test::Unbase64;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

constexpr char16_t kPassphrase[] = u"kl\u00ed\u010d 7";

class KeptKeysTest : public create_sign_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dialogs_ = std::make_unique<platform::ui::ScriptedDialogs>(
        platform::ui::DialogAnswer{IDOK, kPassphrase, {}});
  }
  void TearDown() override {
    dialogs_.reset();
    EngineTest::TearDown();
  }

  // AddProtectedToMy: the certificate `name` in "MY" with its key stored under kPassphrase.
  CertContextRef AddProtectedToMy(const std::string& name) {
    return AddToMy(name, platform::text::FromUtf16(kPassphrase, CP_UTF8));
  }

  // Prompts: how many passphrase prompts the user has seen, and the last one's text.
  int Prompts(std::u16string* last = nullptr) const {
    int n = 0;
    for (const platform::ui::DialogRequest& r : dialogs_->Requests()) {
      if (r.kind != platform::ui::kPinPromptDialog) continue;
      ++n;
      if (last != nullptr) *last = r.text;
    }
    return n;
  }

  // SignAndName: a detached signature of a short text, checked by the openssl tool, which names
  // the PKI certificate that made it (by fingerprint); empty when signing failed.
  std::string SignAndName(LONG* result) {
    std::u16string out;
    *result = Run(vdSign | vdDetached, u"podpis", &out);
    if (*result != 0) return "";
    EXPECT_TRUE(WriteFileBytes(dir_ / "data.txt", "podpis"));
    EXPECT_TRUE(WriteFileBytes(dir_ / "sig.der", Unbase64(out)));
    int status = -1;
    Openssl({"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
             (dir_ / "sig.der").string(), "-content", (dir_ / "data.txt").string(), "-signer",
             (dir_ / "signer.pem").string(), "-out", (dir_ / "content.bin").string()},
            &status);
    EXPECT_EQ(status, 0);
    const std::string signer = Fingerprint(dir_ / "signer.pem");
    for (const char* name : {"sign", "revoked"}) {
      if (Fingerprint(Pki(std::string(name) + ".cert.pem")) == signer) return name;
    }
    return "someone else";
  }

  static std::string Fingerprint(const std::filesystem::path& pem) {
    return Openssl({"x509", "-noout", "-fingerprint", "-sha256", "-in", pem.string()});
  }

  static std::string Thumbprint(const CertContextRef& cert) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (BYTE b : cert->sha1()) {
      hex.push_back(kHex[b >> 4]);
      hex.push_back(kHex[b & 15]);
    }
    return hex;
  }

  std::unique_ptr<platform::ui::ScriptedDialogs> dialogs_;
};

TEST_F(KeptKeysTest, OnePassphrasePromptForManySignatures) {
  AddProtectedToMy("sign");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    LONG result = -1;
    EXPECT_EQ(SignAndName(&result), "sign");
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(Prompts(), 1);
  EXPECT_EQ(engine_->keyCache->size(), 1u);
}

TEST_F(KeptKeysTest, NextOperationSeesEveryChange) {
  const CertContextRef sign = AddProtectedToMy("sign");
  const CertContextRef revoked = AddProtectedToMy("revoked");
  ASSERT_EQ(vardec::certs::SaveDefaultCert(*engine_, sign, vdCertSenderSignature, 0), 0);
  struct Row {
    const char* change;
    std::function<void()> make;
    const char* signer;  // who signs next ("" : signing fails)
    int new_prompts;     // the passphrases asked for that signature
  } rows[] = {
      {"nothing (the key is kept)", [] {}, "sign", 0},
      {"the default certificate changed through the registry",
       [&] {
         ASSERT_EQ(vardec::certs::SaveDefaultCert(*engine_, revoked, vdCertSenderSignature, 0), 0);
       },
       "revoked", 1},
      {"the default certificate deleted from \"MY\" by the store tool in another process",
       [&] {
         const testing_support::ProcessResult tool = testing_support::RunProcess(
             {NODRIM_CERTSTORE_TOOL, "delete", "MY", Thumbprint(revoked)});
         ASSERT_EQ(tool.exit_code, 0) << tool.err;
       },
       // "sign" is the only signing certificate left, so it signs (its kept key is given up
       // with the change of the store's key folder only when the tool removed a key file).
       "sign", -1},
      {"CloseStores", [&] { engine_->CloseStores(kCloseMyStore); }, "sign", 1},
      {"ReleaseAllLastCerts", [&] { engine_->ReleaseAllLastCerts(); }, "sign", 1},
  };
  LONG result = -1;
  ASSERT_EQ(SignAndName(&result), "sign");
  ASSERT_EQ(Prompts(), 1);
  const char* previous = "sign";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // A signature once the stamps of the store, the key folder and the hive have settled
    // (past the file system's clock tick), so that what it resolved is kept for the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_EQ(SignAndName(&result), previous);
    previous = row.signer;
    row.make();
    const int before = Prompts();
    EXPECT_EQ(SignAndName(&result), row.signer);
    EXPECT_EQ(result, 0);
    if (row.new_prompts >= 0) {
      EXPECT_EQ(Prompts() - before, row.new_prompts);
    }
    EXPECT_LE(Prompts() - before, 1);
  }
}

TEST_F(KeptKeysTest, DecryptionOpensOnlyTheRecipientsKey) {
  AddProtectedToMy("encrypt");
  AddProtectedToMy("tls");
  // The openssl tool writes the message, for the second personal certificate only.
  EXPECT_TRUE(WriteFileBytes(dir_ / "plain.bin", "pro druh\xc3\xbd certifik\xc3\xa1t"));
  int status = -1;
  Openssl({"cms", "-encrypt", "-binary", "-aes256", "-outform", "DER", "-in",
           (dir_ / "plain.bin").string(), "-out", (dir_ / "env.der").string(),
           Pki("tls.cert.pem").string()},
          &status);
  ASSERT_EQ(status, 0);
  const std::string der = ReadFileText(dir_ / "env.der");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(
        vardec::decode::DecryptLastMessage(*engine_, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size())),
        0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                          engine_->lastMessageLength),
              ReadFileText(dir_ / "plain.bin"));
  }
  // One prompt in all (the key is kept for the second round), and it names the "tls" subject.
  std::u16string text;
  EXPECT_EQ(Prompts(&text), 1);
  const std::string subject =
      Openssl({"x509", "-noout", "-subject", "-nameopt", "utf8,sep_comma_plus_space", "-in",
               Pki("tls.cert.pem").string()});
  const std::string cn = subject.substr(subject.find("CN=") + 3);
  EXPECT_NE(platform::text::FromUtf16(text, CP_UTF8).find(cn.substr(0, cn.find_first_of(",\n"))),
            std::string::npos)
      << subject;
}

}  // namespace
