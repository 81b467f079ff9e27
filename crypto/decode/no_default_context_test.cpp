// Encryption and decryption through the engine in a process whose default OpenSSL context can do
// nothing (only the null provider is loaded there): all of it must run in the module's context.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"

namespace {

// Loaded at start-up, before anything could make OpenSSL load its default provider there.
OSSL_PROVIDER* const kNullProvider = OSSL_PROVIDER_load(nullptr, "null");

class NoDefaultContextTest : public create_sign_test::EngineTest {
 protected:
  // Decrypt: RunDecodeOperation's decryption of the engine's Base64 text `message`.
  LONG Decrypt(const std::u16string& message) {
    platform::Bstr in(message), dest(u""), data(u"");
    BSTR text = nullptr;
    SetLastError(0);
    const LONG n = vardec::decode::RunDecodeOperation(*engine_, in.get(), vdEncrypt, dest.get(),
                                                      data.get(), 0, &text, nullptr);
    SysFreeString(text);
    return n;
  }
};

TEST_F(NoDefaultContextTest, EncryptsAndDecryptsInTheModuleContextAlone) {
  ASSERT_NE(kNullProvider, nullptr);
  ASSERT_FALSE(platform::crypt::EvpMdPtr(EVP_MD_fetch(nullptr, "SHA256", nullptr)));
  ERR_clear_error();
  const CertContextRef receiver = AddToMy("encrypt");
  ASSERT_TRUE(receiver);
  const std::u16string text = u"Jen v kontextu modulu";
  struct Case {
    const char* name;
    SHORT number;
  } cases[] = {{"RC4, the default", 4}, {"RC2", 3}, {"DES", 1}, {"AES-256-CBC", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->receiverCerts = {receiver};
    engine_->CfgContentEncryptionAlgorithmNumber = c.number;
    std::u16string message;
    ASSERT_EQ(Run(vdEncrypt | vdUseLastCerts, text, &message), 0);
    EXPECT_EQ(Decrypt(message), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine_->lastMessage.get()),
                          engine_->lastMessageLength),
              platform::text::FromUtf16(text, CP_ACP));
  }
}

}  // namespace
