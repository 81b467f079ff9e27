// The role eligibility rule.
#include "crypto/certs/cert_roles.h"

#include <openssl/x509.h>

int CertTimeCheck(const platform::crypt::CertContext* cert) {
  if (cert == nullptr) return 2;
  if (X509_cmp_current_time(X509_get0_notBefore(cert->x509())) > 0) return -1;
  // X509_cmp_current_time gives 0 when a time cannot be compared, hence 2. A negative result means
  // NotAfter has already passed.
  const int after = X509_cmp_current_time(X509_get0_notAfter(cert->x509()));
  if (after == 0) return 2;
  return after < 0 ? 1 : 0;
}

bool IsCertUsableForRole(const platform::crypt::CertContext* cert, DWORD role) {
  if (cert == nullptr || CertTimeCheck(cert) != 0) return false;
  // A role sharing no bit with kRolesNeedingKey needs only a valid period.
  if ((role & kRolesNeedingKey) == 0) return true;
  const auto& link = cert->key_link();
  return link.has_value() && !link->container.empty();
}
