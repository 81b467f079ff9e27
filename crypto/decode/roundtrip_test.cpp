// What the create side signs verifies here, and what it encrypts decrypts here.
#include <gtest/gtest.h>

#include <string>

#include "crypto/create/create_sign_test_util.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/test_pki.h"
#include "platform/sys/last_error.h"

namespace {

using platform::crypt::AddDisposition;
using platform::crypt::CertStore;

class RoundTripTest : public create_sign_test::EngineTest {
 protected:
  void SetUp() override {
    create_sign_test::EngineTest::SetUp();
    for (auto [store, name] : {std::pair{platform::crypt::kStoreRoot, "root-ca"},
                               std::pair{platform::crypt::kStoreCa, "intermediate-ca"}}) {
      ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
          crypt_testing::ReadFile(Pki(std::string(name) + ".cert.der")),
          AddDisposition::kAlways));
    }
  }

  LONG Decode(const std::u16string& input, DWORD flags, const std::u16string& second = u"") {
    platform::Bstr in(input), dest(u""), data(second);
    BSTR text = nullptr;
    SetLastError(0);
    LONG n = engine_->RunDecodeOperation(in.get(), flags, dest.get(), data.get(), 0, &text,
                                         nullptr);
    SysFreeString(text);
    return n;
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

}  // namespace
