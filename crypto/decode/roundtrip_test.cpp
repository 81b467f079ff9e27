// What the create side signs verifies here, and what it encrypts decrypts here (and with the
// openssl tool, both ways), in a process whose default OpenSSL context has no legacy provider.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create_shared/engine_text.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"
#include "tests/support/read_file.h"

namespace {

using create_sign_test::Unbase64;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

// Every option of `openssl cms` that selects a cipher of the legacy provider needs it loaded.
std::vector<std::string> ProvidersFor(const std::string& cipher_option) {
  for (const char* legacy : {"-des", "-rc2-40", "-rc2-64", "-rc2-128", "-rc4"})
    if (cipher_option == legacy) return {"-provider", "legacy", "-provider", "default"};
  return {};
}

// ExpectDefaultContextWithoutLegacy: this process's default OpenSSL context lacks the legacy
// provider (as on a stock system), so RC2, RC4 and DES can only come from the module's context.
void ExpectDefaultContextWithoutLegacy() {
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  const platform::crypt::EvpCipherPtr rc4(EVP_CIPHER_fetch(nullptr, "RC4", nullptr));
  EXPECT_FALSE(rc4);
  ERR_clear_error();
}

class RoundTripTest : public create_sign_test::EngineTest {
 protected:
  void SetUp() override {
    create_sign_test::EngineTest::SetUp();
    for (auto [store, name] : {std::pair{platform::crypt::kStoreRoot, "root-ca"},
                               std::pair{platform::crypt::kStoreCa, "intermediate-ca"}}) {
      ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
          testing_support::ReadFileBytes(Pki(std::string(name) + ".cert.der")),
          AddDisposition::kAlways));
    }
  }

  LONG Decode(const std::u16string& input, DWORD flags, const std::u16string& second = u"") {
    platform::Bstr in(input), dest(u""), data(second);
    BSTR text = nullptr;
    SetLastError(0);
    LONG n = vardec::decode::RunDecodeOperation(*engine_, in.get(), flags, dest.get(), data.get(),
                                                0, &text, nullptr);
    SysFreeString(text);
    return n;
  }

  // DecodeDer: RunDecodeOperation of the DER message `der`, given as Base64 text.
  LONG DecodeDer(const std::string& der, DWORD flags) {
    std::unique_ptr<char, CCryptoContext::FreeBytes> text;
    DWORD length = 0;
    EXPECT_EQ(vardec::EncodeBase64(reinterpret_cast<const BYTE*>(der.data()),
                                   static_cast<DWORD>(der.size()), &text, &length),
              0);
    return Decode(platform::text::ToUtf16(std::string(text.get()), CP_ACP), flags);
  }

  // EncryptFor: the DER message that the engine encrypts for `receiver` with content algorithm
  // `number` (RC2 with `rc2_bits`).
  std::string EncryptFor(const CertContextRef& receiver, const std::u16string& text,
                         SHORT number, SHORT rc2_bits = 40) {
    engine_->receiverCerts = {receiver};
    engine_->CfgContentEncryptionAlgorithmNumber = number;
    engine_->CfgRc2KeyBitLen = rc2_bits;
    std::u16string out;
    EXPECT_EQ(Run(vdEncrypt | vdUseLastCerts, text, &out), 0);
    return Unbase64(out);
  }

  std::string LastMessage() const {
    return std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                       engine_->lastMessageLength);
  }
};

TEST_F(RoundTripTest, WhatWeSignVerifies) {
  AddToMy("sign");
  const std::u16string text = u"Příliš žluťoučký kůň";
  struct Case {
    const char* name;
    SHORT hash;
    DWORD flags;
  } cases[] = {
      {"SHA-1 attached", 4, vdSign},
      {"SHA-256 attached", 6, vdSign},
      {"SHA-256 detached", 6, vdSign | vdDetached},
      {"SHA-512 detached", 8, vdSign | vdDetached},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->CfgSignatureHashAlgorithmNumber = c.hash;
    engine_->CfgSigningCertificateHashAlgorithmNumber = c.hash;
    std::u16string signed_text;
    ASSERT_EQ(Run(c.flags, text, &signed_text), 0);
    engine_->CfgVerify = vdVerifyCertChain | vdVerifySigningCertificate;
    EXPECT_EQ(Decode(signed_text, c.flags, (c.flags & vdDetached) ? text : u""), 0);
    EXPECT_EQ(engine_->signatureSlots[0].hashAlgorithm, c.hash);
    EXPECT_TRUE(engine_->signatureSlots[0].signingCert);
    // The bytes the signer signed are the ANSI form of the text.
    EXPECT_FALSE(LastMessage().empty());
    if (c.flags & vdDetached) {
      EXPECT_NE(Decode(signed_text, c.flags, u"jiný text"), 0);
    }
  }
}

TEST_F(RoundTripTest, TwoSignersBothVerify) {
  const CertContextRef sign = AddToMy("sign");
  const CertContextRef tls = AddToMy("tls");
  engine_->signatureSlots.resize(2);
  engine_->signatureSlots[0].signingCert = sign;
  engine_->signatureSlots[1].signingCert = tls;
  std::u16string signed_text;
  ASSERT_EQ(Run(vdSign | vdUseLastCerts, u"dva podpisy", &signed_text), 0);
  EXPECT_EQ(Decode(signed_text, vdSign), 0);
  ASSERT_EQ(engine_->signatureSlots.size(), 2u);
  for (const CSignatureSlot& slot : engine_->signatureSlots) {
    ASSERT_TRUE(slot.signatureError);
    EXPECT_EQ(slot.signatureError->GetNumber(), 0);
  }
}

// Sixteen characters: whole blocks of every cipher.
constexpr char16_t kSecret[] = u"Tajná zpráva 16!";

TEST_F(RoundTripTest, WhatWeEncryptDecryptsHereAndWithOpenssl) {
  ExpectDefaultContextWithoutLegacy();
  const CertContextRef receiver = AddToMy("encrypt");
  const std::string plain = platform::text::FromUtf16(kSecret, CP_ACP);
  struct Case {
    const char* name;
    SHORT number;
    SHORT rc2_bits;
    LONG decrypted;  // what decrypting here gives
  } cases[] = {
      {"DES", 1, 40, 0},
      {"3DES", 2, 40, 0},
      {"RC2 40", 3, 40, 0},
      {"RC2 64", 3, 64, 0},
      {"RC2 128", 3, 128, 0},
      {"RC4, the default", 4, 40, 0},
      {"AES-128-CBC", 5, 40, 0},
      {"AES-192-CBC", 6, 40, 0},
      {"AES-256-CBC", 7, 40, 0},
      // The AES key-wrap numbers are refused when encrypting (the create side's tests).
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string der = EncryptFor(receiver, kSecret, c.number, c.rc2_bits);
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(DecodeDer(der, vdEncrypt), c.decrypted);
    if (c.decrypted != 0) {
      EXPECT_EQ(engine_->lastMessageLength, 0u);
      continue;
    }
    EXPECT_EQ(LastMessage(), plain);
    ASSERT_TRUE(engine_->receiverCerts[0]);
    EXPECT_TRUE(engine_->receiverCerts[0]->IsIdentical(*receiver));

    EXPECT_TRUE(WriteFileBytes(dir_ / "ours.der", der));
    int status = -1;
    Openssl({"cms", "-decrypt", "-provider", "legacy", "-provider", "default", "-binary",
             "-inform", "DER", "-in", (dir_ / "ours.der").string(), "-recip",
             Pki("encrypt.cert.pem").string(), "-inkey", Pki("encrypt.key.pem").string(), "-out",
             (dir_ / "theirs.bin").string()},
            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFileText(dir_ / "theirs.bin"), plain);
  }
}

TEST_F(RoundTripTest, WhatOpensslEncryptsDecryptsHere) {
  ExpectDefaultContextWithoutLegacy();
  AddToMy("encrypt");
  const std::string plain = "Obsah zašifrovaný nástrojem openssl.\n";
  EXPECT_TRUE(WriteFileBytes(dir_ / "plain.txt", plain));
  for (const char* cipher :
       {"-des3", "-des", "-rc2-40", "-rc2-64", "-rc2-128", "-rc4", "-aes128", "-aes256"}) {
    SCOPED_TRACE(cipher);
    std::vector<std::string> args = {"cms", "-encrypt"};
    const std::vector<std::string> providers = ProvidersFor(cipher);
    args.insert(args.end(), providers.begin(), providers.end());
    args.insert(args.end(), {cipher, "-binary", "-in", (dir_ / "plain.txt").string(), "-outform",
                             "PEM", Pki("encrypt.cert.pem").string()});
    int status = -1;
    const std::string pem = Openssl(args, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Decode(std::u16string(pem.begin(), pem.end()), vdEncrypt), 0);
    EXPECT_EQ(LastMessage(), plain);
  }
}

TEST_F(RoundTripTest, AFailedDecryptionSaysWhatFailed) {
  ExpectDefaultContextWithoutLegacy();
  const CertContextRef mine = AddToMy("encrypt");
  const CertContextRef theirs = AddToAddressBook("tls");
  // 16 characters of AES-128-CBC: the encrypted content is the last 32 octets, the second
  // block's padding is decided by the first block's last octet.
  const std::string aes = EncryptFor(mine, kSecret, 5);
  ASSERT_GT(aes.size(), 32u);
  std::string bad_padding = aes;
  bad_padding[bad_padding.size() - 17] ^= 0x80;
  // AES-128-CBC 2.16.840.1.101.3.4.1.2 turned into the unassigned 2.16.840.1.101.3.4.1.99.
  std::string unknown_cipher = aes;
  const std::string aes128_oid = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x01\x02";
  const size_t at = unknown_cipher.find(aes128_oid);
  ASSERT_NE(at, std::string::npos);
  unknown_cipher[at + aes128_oid.size() - 1] = 0x63;

  struct Case {
    const char* name;
    std::string der;
    LONG number;
    LONG info;
  } cases[] = {
      {"for a certificate that is not in MY", EncryptFor(theirs, kSecret, 5), 2005, 0},
      // NTE_BAD_DATA is not in the error table: 28 carries it.
      {"the content does not decrypt", bad_padding, 28, static_cast<LONG>(NTE_BAD_DATA)},
      {"a content algorithm the module does not know", unknown_cipher, 2004, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeDer(c.der, vdEncrypt), c.number);
    EXPECT_EQ(engine_->lastError.GetInfo(), c.info);
    EXPECT_EQ(engine_->lastMessageLength, 0u);
  }

  // A key that others may read is refused by the key layer; its reason is the failure, while a
  // message for someone else still opens no key and stays 2005.
  ASSERT_TRUE(mine->key_link());
  const std::filesystem::path key_file =
      platform::crypt::SoftwareKeyFolder() / (mine->key_link()->container + ".key");
  ASSERT_EQ(chmod(key_file.c_str(), 0644), 0);
  EXPECT_EQ(DecodeDer(aes, vdEncrypt), 28);
  EXPECT_EQ(engine_->lastError.GetInfo(), static_cast<LONG>(NTE_PERM));
  EXPECT_EQ(DecodeDer(cases[0].der, vdEncrypt), 2005);
  ASSERT_EQ(chmod(key_file.c_str(), 0600), 0);
  EXPECT_EQ(DecodeDer(aes, vdEncrypt), 0);
  EXPECT_EQ(LastMessage(), platform::text::FromUtf16(kSecret, CP_ACP));
}

}  // namespace
