// The CRL lookup that settles a certificate's revocation: the slot's validation store (when the
// verification options let it), memoryStore and the user's "CA" store, in this order.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/crypt/cert_context.h"

namespace vardec::validation {

// CheckCrlForCert: 0 (a CRL clears it), 1004 (revoked), 1002 (time outside the certificate's
// validity), 4006 (no usable CRL) or 6; `issuer` is the certificate's issuer in its chain,
// whose key must have signed the CRL. A null time is now. The CRL found goes to *crl. Modes as
// CheckCertificateChain's; with mode 0 or 1 and the extended-long option `slot`'s
// validationStore is searched first.
LONG CheckCrlForCert(CCryptoContext& engine, const CertContextRef& cert, int mode, LONG slot,
                     const FILETIME* time, const platform::crypt::CertContext* issuer,
                     CrlContextRef* crl);
// FindCrlInStore: the first CRL of `store` usable for `cert` at `time`: 0 or 1004 with it in
// *crl; 4006 without one; 6 for no certificate or time.
LONG FindCrlInStore(CCryptoContext& engine, const CertContextRef& cert, const CertStoreRef& store,
                    const FILETIME* time, const platform::crypt::CertContext* issuer,
                    CrlContextRef* crl);

}  // namespace vardec::validation
