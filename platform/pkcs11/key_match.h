// KeyBelongsToCertificate: whether a token's private key is the key of a certificate, checked
// before the key is used for it.
#pragma once

#include <openssl/evp.h>

#include "platform/pkcs11/token_containers.h"

namespace platform::pkcs11 {

// KeyBelongsToCertificate: whether the private key of container `c` is the private half of
// the RSA key `certificate_key` (a certificate's public key, borrowed). The modulus that the
// private key object shows, and its public exponent when it shows one, must be the
// certificate's; a token that does not show the modulus on the private key is asked for it on
// the container's public key object. False when neither shows it, or for a key that is not RSA.
bool KeyBelongsToCertificate(TokenSession& session, const TokenContainer& c,
                             EVP_PKEY* certificate_key);

}  // namespace platform::pkcs11
