// TrustTestPki: a test helper that trusts the test PKI as a deployment does: its root in "ROOT",
// its issuing CA in "CA" and, when asked, both CAs' CRLs in "CA" for revocation and validation
// data. Inline, so it runs on whichever copy of the platform the test program links.
#pragma once

#include <gtest/gtest.h>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/read_file.h"

namespace crypt_testing {

enum class TestPkiCrls { kLeftOut, kInCa };

inline void TrustTestPki(TestPkiCrls crls = TestPkiCrls::kLeftOut) {
  using platform::crypt::AddDisposition;
  using platform::crypt::CertStore;
  const std::filesystem::path pki = TestPki();
  ASSERT_TRUE(CertStore::OpenSystem("ROOT")->AddCertificate(
      testing_support::ReadFileBytes(pki / "root-ca.cert.der"), AddDisposition::kAlways));
  const platform::crypt::CertStoreRef ca = CertStore::OpenSystem("CA");
  ASSERT_TRUE(ca->AddCertificate(testing_support::ReadFileBytes(pki / "intermediate-ca.cert.der"),
                                 AddDisposition::kAlways));
  if (crls == TestPkiCrls::kLeftOut) return;
  for (const char* crl : {"root-ca.crl.der", "intermediate-ca.crl.der"})
    ASSERT_TRUE(ca->AddCrl(testing_support::ReadFileBytes(pki / crl), AddDisposition::kAlways));
}

}  // namespace crypt_testing
