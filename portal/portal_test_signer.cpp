// AddTestSignerToMy and SwitchOffSigningConfirmation.
#include "portal/portal_test_signer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <optional>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/test_pki.h"
#include "portal/portal_test_support.h"

namespace tarvelo::testing {

// The certificate is added linked to the stored software key, so signing code finds the
// certificate and its private key together.
void AddTestSignerToMy() {
  const std::filesystem::path pki = crypt_testing::TestPki();
  auto cert = platform::crypt::CertContext::FromDer(crypt_testing::ReadFile(pki / "sign.cert.der"));
  ASSERT_TRUE(cert);
  // A missing or unreadable key file leaves the key null, which the assertion below catches.
  const platform::crypt::BioPtr bio(BIO_new_file((pki / "sign.key.pem").c_str(), "r"));
  const platform::crypt::EvpPkeyPtr key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  platform::crypt::KeyLink link;
  ASSERT_TRUE(platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link));
  platform::crypt::CertContextRef stored;
  ASSERT_TRUE(platform::crypt::CertStore::OpenSystem("MY")->AddCertificateContext(
      cert->WithKeyLink(link), platform::crypt::AddDisposition::kAlways, &stored));
}

void SwitchOffSigningConfirmation() {
  // Loading the same built file that COM loads yields the same module in this process; the handle
  // is never closed, so the setting stays in force.
  void* vardec = ::dlopen(BuiltModule("libVardec.so").c_str(), RTLD_NOW);
  ASSERT_NE(vardec, nullptr) << ::dlerror();
  auto* warning_dlg = reinterpret_cast<long (*)(long)>(::dlsym(vardec, "SetCfgWarningDlgW"));
  ASSERT_NE(warning_dlg, nullptr);
  // The setter's return value is not checked; only the symbol's presence is asserted.
  warning_dlg(0);
}

}  // namespace tarvelo::testing
