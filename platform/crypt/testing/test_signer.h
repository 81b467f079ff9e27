// AddTestSignerToMy: a test helper that puts one of the test PKI's certificates with its key (no
// passphrase) into "MY", as a deployment imports a signer. Inline, so it runs on whichever copy
// of the platform the test program links (the shared library or its static parts).
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <optional>
#include <string>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/read_file.h"

namespace crypt_testing {

inline void AddTestSignerToMy(const std::string& name = "sign") {
  const std::filesystem::path pki = TestPki();
  auto cert = platform::crypt::CertContext::FromDer(
      testing_support::ReadFileBytes(pki / (name + ".cert.der")));
  ASSERT_TRUE(cert);
  const platform::crypt::BioPtr bio(BIO_new_file((pki / (name + ".key.pem")).c_str(), "r"));
  const platform::crypt::EvpPkeyPtr key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  platform::crypt::KeyLink link;
  ASSERT_TRUE(platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link));
  platform::crypt::CertContextRef stored;
  ASSERT_TRUE(platform::crypt::CertStore::OpenSystem("MY")->AddCertificateContext(
      cert->WithKeyLink(link), platform::crypt::AddDisposition::kAlways, &stored));
}

}  // namespace crypt_testing
