// The signing-certificate lookup: the message's own store first (a copy that outlives it), then
// the engine's stores in their order.
#include <gtest/gtest.h>

#include "crypto/create/testing/create_sign_test_support.h"
#include "crypto/create_shared/signing_cert_lookup.h"
#include "tests/support/read_file.h"

namespace create_sign_test {
namespace {

using LookupTest = EngineTest;

TEST_F(LookupTest, MessageStoreThenEngineStores) {
  const std::vector<BYTE> der = testing_support::ReadFileBytes(Pki("encrypt.cert.der"));
  const CertContextRef cert = platform::crypt::CertContext::FromDer(der);
  const X509_NAME* issuer = X509_get_issuer_name(cert->x509());
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert->x509());

  CertStoreRef message = CertStore::OpenMemory();
  ASSERT_TRUE(message->AddCertificate(der, platform::crypt::AddDisposition::kAlways));
  CertContextRef found = GetSigningCertCallback(nullptr, 1, issuer, serial, message);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->der(), der);
  message.reset();  // the copy outlives the message's store
  EXPECT_EQ(found->der(), der);

  // Without an engine nothing else is searched; with one, "AddressBook" has it.
  CertStoreRef empty = CertStore::OpenMemory();
  EXPECT_FALSE(GetSigningCertCallback(nullptr, 1, issuer, serial, empty));
  EXPECT_FALSE(GetSigningCertCallback(engine_.get(), 1, issuer, serial, empty));
  AddToAddressBook("encrypt");
  engine_->CloseStores(kCloseAddressBookStore);
  found = GetSigningCertCallback(engine_.get(), 1, issuer, serial, empty);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->der(), der);
}

}  // namespace
}  // namespace create_sign_test
