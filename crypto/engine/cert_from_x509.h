// A certificate context around an OpenSSL certificate object, for holders that have the object
// rather than its bytes (the engine's tests build stand-ins that way).
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"

// CertContextFromX509: a context for `cert` (ownership taken; null gives an empty reference).
// Its DER is the certificate's encoding; a certificate object that cannot be encoded (only
// stand-ins built field by field do that) is kept with no DER bytes.
inline platform::crypt::CertContextRef CertContextFromX509(X509* cert) {
  if (cert == nullptr) return nullptr;
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  std::vector<BYTE> bytes;
  if (n > 0) bytes.assign(der, der + n);
  OPENSSL_free(der);
  return std::make_shared<const platform::crypt::CertContext>(
      std::move(bytes), platform::crypt::X509Ptr(cert), std::nullopt);
}
