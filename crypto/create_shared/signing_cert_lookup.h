// GetSigningCertCallback: finds the certificate of a signature while a signed message is
// verified, in the message's own store and then in the engine's stores.
#pragma once

#include <openssl/x509.h>

#include "crypto/engine/crypto_context.h"

// GetSigningCertCallback: the certificate issued by `issuer` with serial number `serial`: a new
// context made from the bytes found in `message_store` (so it outlives that store); else, with an
// engine, the current slot's message store, "AddressBook", "MY" and the engine's PEM memory store,
// in this order. Null, with the platform's last error cleared, when none holds it; the last
// error is also reset before each further attempt.
CertContextRef GetSigningCertCallback(CCryptoContext* engine, DWORD encoding,
                                      const X509_NAME* issuer, const ASN1_INTEGER* serial,
                                      const CertStoreRef& message_store);
