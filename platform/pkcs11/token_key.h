// WrapTokenKey: an OpenSSL key whose private half stays on the token; OpenSSL's signing and
// decryption calls (EVP_PKEY_sign, CMS_decrypt) run the operation on the token.
#pragma once

#include "platform/crypt/ossl_ptr.h"
#include "platform/pkcs11/token_session.h"

namespace platform::pkcs11 {

// WrapTokenKey: an RSA key with the public half of `public_key` whose private operations use
// `private_key` on `session` (kept alive by the key). PKCS#1 v1.5 and raw RSA for signing;
// PKCS#1 v1.5, OAEP (SHA-1) and raw RSA for decryption. Null with NTE_BAD_ALGID for a key that
// is not RSA, NTE_NO_KEY when it cannot be made.
crypt::EvpPkeyPtr WrapTokenKey(TokenSessionRef session, ObjectHandle private_key,
                               EVP_PKEY* public_key);

}  // namespace platform::pkcs11
