// Decryption of an enveloped message in memory with a personal certificate.
#pragma once

#include "crypto/engine/crypto_context.h"

namespace vardec::decode {

// DecryptLastMessage: decrypts the enveloped message `der` with a "MY" certificate that has
// its private key and that the message names as a recipient; the content goes to lastMessage
// and the certificate to the current receiver entry. 0, 4000 (no "MY" store), 2 or 2000 with
// the platform's reason: CRYPT_E_UNEXPECTED_MSG_TYPE (not enveloped data),
// CRYPT_E_NO_DECRYPT_CERT (no such certificate), NTE_BAD_ALGID (a cipher the module's context
// lacks), NTE_BAD_DATA (a key or content that does not decrypt); 501 or 502 with the key
// layer's code when the matching certificates' keys cannot be opened.
LONG DecryptLastMessage(CCryptoContext& engine, const BYTE* der, DWORD length);

}  // namespace vardec::decode
