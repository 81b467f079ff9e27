// FindSignerCert over messages of `openssl cms -sign`: a signer named by issuer and serial
// number or by subject key identifier is found in the message or in the engine's stores, the
// same way, also by an engine without signature slots.
#include "crypto/validation/signer_cert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/cms/signed_message.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using crypt_testing::TestPki;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
using testing_support::ReadFileBytes;

TEST(FindSignerCertTest, EitherSignerIdentifierInTheMessageOrTheStores) {
  testing_support::ScopedUserState user;
  const std::vector<BYTE> signer_der = ReadFileBytes(TestPki() / "sign.cert.der");
  ASSERT_TRUE(testing_support::WriteFileBytes(user.root() / "data.txt", "abc"));
  struct Row {
    const char* what;
    std::vector<std::string> options;  // more options of `openssl cms -sign`
    bool in_pem_store;                 // the signer's certificate in the engine's PEM memory store
    LONG number;
  } rows[] = {
      {"issuer and serial number, certificate in the message", {}, false, 0},
      {"key identifier, certificate in the message", {"-keyid"}, false, 0},
      {"issuer and serial number, certificate in the PEM store", {"-nocerts"}, true, 0},
      {"key identifier, certificate in the PEM store", {"-keyid", "-nocerts"}, true, 0},
      {"issuer and serial number, certificate nowhere",
       {"-nocerts"},
       false,
       kMsgSignerCertNotFound},
      {"key identifier, certificate nowhere",
       {"-keyid", "-nocerts"},
       false,
       kMsgSignerCertNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> argv = {"openssl",
                                     "cms",
                                     "-sign",
                                     "-binary",
                                     "-nodetach",
                                     "-in",
                                     (user.root() / "data.txt").string(),
                                     "-outform",
                                     "DER",
                                     "-out",
                                     (user.root() / "m.der").string()};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    // The signer after -keyid, which applies only to the signers named after it.
    argv.insert(argv.end(), {"-signer", (TestPki() / "sign.cert.pem").string(), "-inkey",
                             (TestPki() / "sign.key.pem").string()});
    ASSERT_TRUE(testing_support::RunProcess(argv).ok());
    const std::vector<BYTE> der = ReadFileBytes(user.root() / "m.der");
    DWORD error = 0;
    std::unique_ptr<vardec::cms::SignedMessage> message =
        vardec::cms::SignedMessage::Parse(der, &error);
    ASSERT_NE(message, nullptr) << error;

    CCryptoContext engine;
    engine.signatureSlots.clear();  // the lookup does without a slot's validation store
    if (row.in_pem_store) {
      engine.memoryStore = CertStore::OpenMemory();
      ASSERT_TRUE(engine.memoryStore->AddCertificate(signer_der, AddDisposition::kAlways));
    }
    LONG number = -1;
    const CertContextRef cert = vardec::validation::FindSignerCert(engine, *message, 0, &number);
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(cert != nullptr, row.number == 0);
    if (cert) {
      EXPECT_EQ(cert->der(), signer_der);
    }
  }
}

}  // namespace
