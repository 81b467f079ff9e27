// The sid of a signer as OpenSSL objects, and whether a certificate is the one it names.
#pragma once

#include <openssl/x509.h>

#include "crypto/cms/signed_message.h"
#include "platform/crypt/ossl_ptr.h"

namespace vardec::cms {

// IssuerNameOf: the issuer Name of an issuer-and-serial-number sid; null for another sid.
platform::crypt::X509NamePtr IssuerNameOf(const SignerView& s);
// SerialNumberOf: the serial number of an issuer-and-serial-number sid; null for another sid.
platform::crypt::Asn1IntegerPtr SerialNumberOf(const SignerView& s);
// SignerMatchesCert: whether `cert` is the certificate that signer `s`'s sid names (issuer and
// serial number, or subject key identifier).
bool SignerMatchesCert(const SignerView& s, X509* cert);

}  // namespace vardec::cms
